// Writes the program's short sounds at build time: wavmaker <out folder>
// makes <out>/376.wav (a rising record tone), 377.wav (a falling stop tone)
// and 378.wav (a shutter click), 16-bit mono RIFF WAV at 44100 Hz.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, char const* tag) { out.insert(out.end(), tag, tag + 4); }

bool WriteWav(std::string const& path, std::vector<double> const& samples) {
  std::vector<uint8_t> out;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  PutTag(out, "RIFF");
  Put32(out, 36 + data);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, data);
  for (double s : samples) {
    const double v = std::lround(s * 32767.0);
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(v > 32767 ? 32767 : (v < -32767 ? -32767 : v))));
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

// A tone gliding from one frequency to another, with soft ends.
std::vector<double> Glide(double from, double to, double seconds) {
  const int n = static_cast<int>(seconds * kRate);
  const int fade = kRate / 100;
  std::vector<double> s(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double f = from + (to - from) * i / n;
    phase += 2 * M_PI * f / kRate;
    double envelope = 0.5;
    if (i < fade) envelope *= static_cast<double>(i) / fade;
    if (n - i < fade) envelope *= static_cast<double>(n - i) / fade;
    s[i] = envelope * std::sin(phase);
  }
  return s;
}

// Two quickly dying bursts of noise, as a shutter opening and closing.
std::vector<double> Click() {
  const int n = kRate * 12 / 100;
  std::vector<double> s(n, 0.0);
  uint32_t seed = 12345;
  for (int burst : {0, kRate * 5 / 100}) {
    for (int i = 0; burst + i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1;
      s[burst + i] += 0.7 * noise * std::exp(-static_cast<double>(i) / (kRate * 0.006));
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wavmaker <out folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = WriteWav(dir + "/376.wav", Glide(660, 1320, 0.3)) &&
                  WriteWav(dir + "/377.wav", Glide(1320, 660, 0.3)) && WriteWav(dir + "/378.wav", Click());
  if (!ok) fprintf(stderr, "wavmaker: cannot write the sounds into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
