// The caption record's keys in the settings.
#include <cstdio>

#include "base/gen/settings.h"
#include "video/textoverlay.h"

namespace {

// Serves both as the text colour Reset sets and as the fallback when TextColor isn't stored;
// kBlack does the same for the back and border colours.
constexpr LGuiColor kWhite{0xFF00, 0xFF00, 0xFF00};
constexpr LGuiColor kBlack{0, 0, 0};

// A stored alignment above 2 reads as high; a negative one as 0.
int32_t Alignment(int stored, int high) {
  // With high 1, a stored 7 gives 1, -4 gives 0, and 2 stays 2. The horizontal caller passes 1 and
  // the vertical one 2, so an oversized value falls back to that field's own default.
  if (stored > 2) return high;
  return stored < 0 ? 0 : stored;
}

}  // namespace

// Leaves bWrapToNextLine as it was. The other values repeat the fallbacks in the constructor, so a
// default changed here must change there too.
void LTextTitleEffectSettings::Reset() {
  slText = "";
  crColor = kWhite;
  iHeightPercent = 10;
  iMarginPercent = 3;
  Weight = 400;
  Family = 32;
  bUnderline = bItalic = bStrikeOut = false;
  // Ending the string at its first byte is enough to make the face empty; the bytes after it keep
  // their old content.
  szFace[0] = 0;
  iCharSet = 0;
  bBackground = bFullBackground = bBorder = false;
  crBack = kBlack;
  crBorder = kBlack;
  vAlign = 2;
  hAlign = 1;
}

LTextTitleEffectSettings::LTextTitleEffectSettings(const char* section) {
  Reset();
  // Reset doesn't set this field, so it needs its value before the return for a null section.
  bWrapToNextLine = true;
  if (!section) return;
  _LUserSettingGetString(section, "Text", "", slText);
  LSettingGetColor(section, "TextColor", kWhite, crColor);
  iHeightPercent = LUserSettingGet<int>(section, "TextHeightPercent", 10);
  iMarginPercent = LUserSettingGet<int>(section, "TextMarginPercent", 3);
  Weight = LUserSettingGet<int>(section, "TextWeight", 400);
  Family = LUserSettingGet<int>(section, "TextFamily", 32);
  bUnderline = LUserSettingGet<bool>(section, "TextUnderline", false);
  bItalic = LUserSettingGet<bool>(section, "TextItalic", false);
  _LUserSettingGetString(section, "TextFace", "", szFace);
  bStrikeOut = LUserSettingGet<bool>(section, "TextStrikeOut", false);
  iCharSet = LUserSettingGet<int>(section, "TextCharSet", 0);
  bWrapToNextLine = LUserSettingGet<bool>(section, "TextWrap", true);
  bBackground = LUserSettingGet<bool>(section, "TextBackground", false);
  bFullBackground = LUserSettingGet<bool>(section, "TextFullBackground", false);
  LSettingGetColor(section, "TextBackColor", kBlack, crBack);
  bBorder = LUserSettingGet<bool>(section, "TextBorder", false);
  LSettingGetColor(section, "TextBorderColor", kBlack, crBorder);
  // A missing key gives 2 here and 1 for the horizontal one, the same as Reset.
  vAlign = Alignment(LUserSettingGet<int>(section, "TextVerticalAlign", 2), 2);
  hAlign = Alignment(LUserSettingGet<int>(section, "TextHorizontalAlign", 1), 1);
}

// Keys and value types must match those the constructor reads, or a saved field comes back as its
// fallback. Alignments are written unclamped; the range is applied on loading.
void LTextTitleEffectSettings::SaveAsDefaultSettings(const char* section) const {
  LUserSettingSetString(section, "Text", slText.GetText());
  LSettingSetColor(section, "TextColor", crColor);
  LUserSettingSet<int>(section, "TextHeightPercent", iHeightPercent);
  LUserSettingSet<int>(section, "TextMarginPercent", iMarginPercent);
  LUserSettingSet<int>(section, "TextWeight", Weight);
  LUserSettingSet<int>(section, "TextFamily", Family);
  LUserSettingSet<bool>(section, "TextUnderline", bUnderline);
  LUserSettingSet<bool>(section, "TextItalic", bItalic);
  LUserSettingSetString(section, "TextFace", szFace);
  LUserSettingSet<bool>(section, "TextStrikeOut", bStrikeOut);
  LUserSettingSet<int>(section, "TextCharSet", iCharSet);
  LUserSettingSet<bool>(section, "TextWrap", bWrapToNextLine);
  LUserSettingSet<bool>(section, "TextBackground", bBackground);
  LUserSettingSet<bool>(section, "TextFullBackground", bFullBackground);
  LSettingSetColor(section, "TextBackColor", crBack);
  LUserSettingSet<bool>(section, "TextBorder", bBorder);
  LSettingSetColor(section, "TextBorderColor", crBorder);
  LUserSettingSet<int>(section, "TextVerticalAlign", vAlign);
  LUserSettingSet<int>(section, "TextHorizontalAlign", hAlign);
}
