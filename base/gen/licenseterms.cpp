/*
 * Keeps one process-wide linked list of licence and credit texts, guarded by a mutex. The list
 * stores bare pointers, so component texts are first built in static storage and then installed.
 * Reading appends to the caller's two strings, newest item first.
 */
#include "base/gen/licenseterms.h"

#include <deque>
#include <mutex>
#include <string>

namespace {
std::mutex gListMutex;

void AppendSeparated(LStringLongTemplate<char>& out, char const* text) {
  if (!text || !text[0]) return;
  // The separator goes only between texts: out may already hold some, and the first text into an
  // empty out gets none.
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
  // The old head becomes the new item's next, so installing A then B reads back as B, A.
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
    // Frees the item only; the two texts it points to are left alone.
    delete first;
    first = next;
  }
}

void LInstallLicenseTermsAndCredits(char const* licenseTerms, char const* credits) {
  LLicenseTermsAndCredits::GetInstance().Install(licenseTerms, credits);
}

void LInstallComponentLicenseAndCredits(char const* name, char const* version, char const* licence,
                                        char const* source) {
  // The list keeps the texts, so they live as long as the process.
  static std::mutex textsMutex;
  // A deque does not move its elements on push_back, so pointers from c_str() stay valid as later
  // texts are added.
  static std::deque<std::string> texts;
  const std::string title = std::string(name ? name : "") + " " +
                            (version && version[0] ? version : "(version unknown)");
  char const* terms = nullptr;
  char const* credits = nullptr;
  {
    std::lock_guard<std::mutex> lock(textsMutex);
    const bool hasSource = source && source[0];
    texts.push_back(title + "\r\nLicence: " + (licence ? licence : "") +
                    (hasSource ? std::string("\r\nSource: ") + source : std::string()));
    terms = texts.back().c_str();
    // Name "abc", version "1.2" and source "src" give the credit "abc 1.2 (src)".
    texts.push_back(hasSource ? title + " (" + source + ")" : title);
    credits = texts.back().c_str();
  }
  LInstallLicenseTermsAndCredits(terms, credits);
}

void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits) {
  LLicenseTermsAndCredits::GetInstance().Get(terms, credits);
}
