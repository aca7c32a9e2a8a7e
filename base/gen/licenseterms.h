#pragma once
// The process-wide list of the licence terms and credits of the components
// the program uses, shown by the about box. Components install their texts
// at set-up; the texts are kept, not copied.
#include "base/gen/stringlong.h"

struct LLicenseTermsListItem {
  LLicenseTermsListItem* next;
  char const* licenseTerms;
  char const* credits;
};

class LLicenseTermsAndCredits {
 public:
  static LLicenseTermsAndCredits& GetInstance();
  ~LLicenseTermsAndCredits();
  // Puts the texts (either may be null) at the front of the list.
  void Install(char const* licenseTerms, char const* credits);
  // Appends every non-empty text from the front of the list, separated.
  void Get(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits) const;
  // Empties the list (tests).
  void Clear();

 private:
  LLicenseTermsAndCredits() = default;
  LLicenseTermsListItem* first = nullptr;
};

inline constexpr char kLicenseTermsSeparator[] = "\r\n\r\n===================\r\n\r\n";

void LInstallLicenseTermsAndCredits(char const* licenseTerms, char const* credits);
// Installs a component's item, its texts made here and kept for the process:
// "<name> <version>", its licence and the address of its source. A null or
// empty version reads "(version unknown)"; an empty source is left out.
void LInstallComponentLicenseAndCredits(char const* name, char const* version, char const* licence,
                                        char const* source);
void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits);
