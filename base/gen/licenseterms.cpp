#include "base/gen/licenseterms.h"

#include <mutex>

namespace {
std::mutex gListMutex;

void AppendSeparated(LStringLongTemplate<char>& out, char const* text) {
  if (!text || !text[0]) return;
  if (out.length) out.Append(kLicenseTermsSeparator);
  out.Append(text);
}
}  // namespace

LLicenseTermsAndCredits& LLicenseTermsAndCredits::GetInstance() {
  static LLicenseTermsAndCredits instance;
  return instance;
}

LLicenseTermsAndCredits::~LLicenseTermsAndCredits() { Clear(); }

void LLicenseTermsAndCredits::Install(char const* licenseTerms, char const* credits) {
  std::lock_guard<std::mutex> lock(gListMutex);
  first = new LLicenseTermsListItem{first, licenseTerms, credits};
}

void LLicenseTermsAndCredits::Get(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits) const {
  std::lock_guard<std::mutex> lock(gListMutex);
  for (LLicenseTermsListItem const* i = first; i; i = i->next) {
    AppendSeparated(terms, i->licenseTerms);
    AppendSeparated(credits, i->credits);
  }
}

void LLicenseTermsAndCredits::Clear() {
  std::lock_guard<std::mutex> lock(gListMutex);
  while (first) {
    LLicenseTermsListItem* next = first->next;
    delete first;
    first = next;
  }
}

void LInstallLicenseTermsAndCredits(char const* licenseTerms, char const* credits) {
  LLicenseTermsAndCredits::GetInstance().Install(licenseTerms, credits);
}

void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits) {
  LLicenseTermsAndCredits::GetInstance().Get(terms, credits);
}
