/*
 * Builds per-locale date and time data from system locale queries or from a fixed "C" record:
 * names, AM/PM markers, separators, pictures and format strings. This data is cached by locale id
 * in a static map whose entries are never removed. Pictures are patterns such as dd.MM.yyyy, and
 * formats are strftime-style strings such as %d.%m.%Y. Both convert through one token table that
 * is built on first use, and FilterPicture narrows either kind to the fields of a bit mask. The
 * getters at the end resolve a locale (the user or system default, or one found by name) and
 * return its pictures or formats, either whole or filtered.
 */
#include "QesUtils/QesDateLocale.h"

#include "Platform/locale_table.h"
#include "QesUtils/QesExcept.h"
#include "QesUtils/QesLocale.h"
#include "QesUtils/QesStrFunc.h"

namespace qesDate {

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesDateUtils";

// The "C" record's key; no installed locale has the id 0.
const int kCLocaleKey = 0;

// Letters and bytes of 0x80 and above count as word bytes; LiteralWriter quotes runs of them in a
// picture so they are not read back as tokens.
bool IsWordByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

const std::string& Column(const PictureToken& row, TokenColumn column) {
  return column == TokenColumn::kPicture ? row.picture : row.format;
}

// Writes literal text into a picture or a format so that it stays literal:
// '%' doubles in a format; in a picture, quotes double and runs of letters
// (which could read as tokens) go into quotes.
class LiteralWriter {
 public:
  LiteralWriter(std::string* out, TokenColumn to) : out_(out), to_(to), quoted_(false) {}
  ~LiteralWriter() { Close(); }

  // In a format only '%' needs escaping. In a picture, a word byte opens a quote if none is open,
  // and any other byte except a quote closes it. A quote is always doubled, which reads back as
  // one quote inside or outside quotes. Example: the literal "de " gives 'de' followed by a space.
  void Char(char c) {
    if (to_ == TokenColumn::kFormat) {
      out_->append(c == '%' ? "%%" : std::string(1, c));
      return;
    }
    if (IsWordByte(c) && !quoted_) {
      out_->push_back('\'');
      quoted_ = true;
    } else if (!IsWordByte(c) && c != '\'') {
      Close();
    }
    out_->append(c == '\'' ? "''" : std::string(1, c));
  }
  // Closing first keeps the token outside quotes, so it is read as a token again.
  void Token(const std::string& token) {
    Close();
    out_->append(token);
  }
  void Close() {
    if (quoted_) out_->push_back('\'');
    quoted_ = false;
  }

 private:
  std::string* out_;
  TokenColumn to_;
  bool quoted_;
};

// The literal characters of text at i that are no token: a quoted run of a
// picture (its quotes removed, '' being one quote) or "%%" of a format;
// 0 when text[i] is an ordinary character.
size_t ReadLiteral(const std::string& text, size_t i, TokenColumn from, std::string* literal) {
  // Picture examples: '' gives one quote and 2; 'de' gives de and 4; 'it''s' gives it's and 7.
  // Format example: %% gives % and 2.
  literal->clear();
  if (from == TokenColumn::kFormat) {
    if (text.compare(i, 2, "%%") != 0) return 0;
    literal->push_back('%');
    return 2;
  }
  if (text[i] != '\'') return 0;
  // A doubled quote is checked before a quoted run, so '' is a quote character rather than an
  // empty quoted run.
  if (i + 1 < text.size() && text[i + 1] == '\'') {
    literal->push_back('\'');
    return 2;
  }
  size_t j = i + 1;
  while (j < text.size()) {
    if (text[j] == '\'') {
      if (j + 1 < text.size() && text[j + 1] == '\'') {
        literal->push_back('\'');
        j += 2;
        continue;
      }
      return j + 1 - i;
    }
    literal->push_back(text[j++]);
  }
  return j - i;  // an unclosed quote runs to the end
}

// The first matching row in table order wins, so each longer token must come before its prefixes
// (yyyy before yy, MMMM before MMM before MM before M). compare stops at the end of text, so a
// token longer than the rest of the text does not match.
const PictureToken* MatchAt(const std::string& text, size_t i, TokenColumn from) {
  for (const PictureToken& row : GetPictureTokens()) {
    const std::string& token = Column(row, from);
    if (text.compare(i, token.size(), token) == 0) return &row;
  }
  return nullptr;
}

std::string LocaleText(LCID id, LCTYPE item, bool throwOnError) {
  std::string text;
  LocaleInfoString(id, item, text, throwOnError);
  return text;
}

// The short time picture is the long one without its seconds at either end.
std::string ShortTimePicture(const std::string& longPicture, const std::string& separator) {
  // ss is tried first so that a two-letter seconds field is removed with its separator in one
  // piece; with no seconds field the picture is returned unchanged.
  if (longPicture.find("ss") != std::string::npos) return TrimStr(longPicture, separator + "ss");
  if (longPicture.find('s') != std::string::npos) return TrimStr(longPicture, separator + "s");
  return longPicture;
}

// With no date bit in mask the part is empty, so JoinParts yields the time alone. The date part
// always keeps its trailing separator, while every caller of TimePart here drops it.
std::string DatePart(int mask, const std::string& text, bool formatColumn) {
  return (mask & kDateFields) ? FilterPicture(mask, text, formatColumn, true) : std::string();
}

std::string TimePart(int mask, const std::string& text, bool formatColumn, bool keepTrailing) {
  return (mask & kTimeFields) ? FilterPicture(mask, text, formatColumn, keepTrailing)
                              : std::string();
}

// A space is added only when both parts are present.
std::string JoinParts(const std::string& date, const std::string& time) {
  if (!date.empty() && !time.empty()) return JoinWithSpace(date, time);
  return date.empty() ? time : date;
}

// BuildPictureTokens fills it through GetPictureTokens, which is also how MatchAt reads it.
std::vector<PictureToken>& TokenTable() {
  static std::vector<PictureToken> table;
  return table;
}

const std::string& DatePictureOf(const DateLocaleInfo& info, bool shortForm) {
  return shortForm ? info.shortDatePicture : info.longDatePicture;
}
const std::string& TimePictureOf(const DateLocaleInfo& info, bool shortForm) {
  return shortForm ? info.shortTimePicture : info.longTimePicture;
}

}  // namespace

// std::map keeps references to its elements valid when others are inserted, so the references that
// GetDateLocale hands out stay usable.
std::map<int, DateLocaleInfo>& GetDateLocaleCache() {
  static std::map<int, DateLocaleInfo> cache;
  return cache;
}

// On a miss the record is filled in a local variable and inserted only after filling succeeds, so
// a throw during the system queries leaves no half-filled entry. The key is the id as given, so
// pseudo ids such as LOCALE_USER_DEFAULT get their own entries.
DateLocaleInfo& GetDateLocale(LCID id, bool throwOnError) {
  std::map<int, DateLocaleInfo>& cache = GetDateLocaleCache();
  auto it = cache.find(int(id));
  if (it != cache.end()) return it->second;
  DateLocaleInfo info;
  if (int(id) == kCLocaleKey) {
    FillCDateLocale(info);
  } else {
    FillDateLocale(info, id, throwOnError);
  }
  return cache.emplace(int(id), info).first->second;
}

DateLocaleInfo& GetDefaultDateLocale(bool user, bool throwOnError) {
  return GetDateLocale(user ? LOCALE_USER_DEFAULT : LOCALE_SYSTEM_DEFAULT, throwOnError);
}

// An empty name means the user default and "C" means the built-in record. An unknown name raises
// code 13 with the name as argument, or falls back to the user default when not throwing.
DateLocaleInfo& GetDateLocaleByName(const std::string& name, bool throwOnError) {
  if (name.empty()) return GetDefaultDateLocale(true, throwOnError);
  if (name == "C") return GetDateLocale(kCLocaleKey, throwOnError);
  LCID id = LocaleIdFromName(name.c_str());
  if (id != 0) return GetDateLocale(id, throwOnError);
  if (throwOnError) throw QesExceptBaseArg(13, QES_POS(kModule), StrVector().Add(name), nullptr);
  return GetDefaultDateLocale(true, throwOnError);
}

// Windows numbers the day and month name items consecutively, starting at Monday and January,
// which the loops rely on. Each format is derived right after its picture is read, and the short
// time picture is derived after the time separator is known.
DateLocaleInfo& FillDateLocale(DateLocaleInfo& info, LCID id, bool throwOnError) {
  info.name = LocaleLanguageName(id, false, throwOnError);
  for (int i = 0; i < 7; ++i) {
    info.abbrevDayNames[i] = LocaleText(id, LOCALE_SABBREVDAYNAME1 + i, throwOnError);
    info.dayNames[i] = LocaleText(id, LOCALE_SDAYNAME1 + i, throwOnError);
  }
  for (int i = 0; i < 12; ++i) {
    info.abbrevMonthNames[i] = LocaleText(id, LOCALE_SABBREVMONTHNAME1 + i, throwOnError);
    info.monthNames[i] = LocaleText(id, LOCALE_SMONTHNAME1 + i, throwOnError);
  }
  info.ampm[0] = LocaleText(id, LOCALE_S1159, throwOnError);
  info.ampm[1] = LocaleText(id, LOCALE_S2359, throwOnError);
  // Each one-letter marker is the first byte of the full marker.
  for (int i = 0; i < 2; ++i) info.ampmLetters[i] = info.ampm[i].substr(0, 1);
  // ampmFirst is true when the locale puts the marker before the time.
  GetLocaleBool(id, LOCALE_ITIMEMARKPOSN, &info.ampmFirst, throwOnError);
  info.dateSeparator = LocaleText(id, LOCALE_SDATE, throwOnError);
  info.timeSeparator = LocaleText(id, LOCALE_STIME, throwOnError);
  info.shortDatePicture = LocaleText(id, LOCALE_SSHORTDATE, throwOnError);
  info.shortDateFormat = PictureToFormat(info.shortDatePicture);
  info.longDatePicture = LocaleText(id, LOCALE_SLONGDATE, throwOnError);
  info.longDateFormat = PictureToFormat(info.longDatePicture);
  info.yearMonthPicture = LocaleText(id, LOCALE_SYEARMONTH, throwOnError);
  info.yearMonthFormat = PictureToFormat(info.yearMonthPicture);
  info.longTimePicture = LocaleText(id, LOCALE_STIMEFORMAT, throwOnError);
  info.longTimeFormat = PictureToFormat(info.longTimePicture);
  info.shortTimePicture = ShortTimePicture(info.longTimePicture, info.timeSeparator);
  info.shortTimeFormat = PictureToFormat(info.shortTimePicture);
  // The query runs without throwing, and only a success writes the field, so on failure
  // firstDayOfWeek keeps its earlier value. The locale gives 0 for Monday through 6 for Sunday;
  // adding 1 makes this 1 through 7.
  short firstDay = 0;
  if (GetLocaleShort(id, LOCALE_IFIRSTDAYOFWEEK, &firstDay, false) == 0)
    info.firstDayOfWeek = int16_t(firstDay + 1);
  return info;
}

// A record whose name is already set is returned untouched; name is written last, so it marks a
// finished record. Fields not set here (separators, the year-month picture, the one-letter
// markers, the first day of week) keep whatever info already held.
DateLocaleInfo& FillCDateLocale(DateLocaleInfo& info) {
  if (!info.name.empty()) return info;
  static const char* const kAbbrevDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
  static const char* const kAbbrevMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
  for (int i = 0; i < 7; ++i) {
    info.abbrevDayNames[i] = kAbbrevDays[i];
    info.dayNames[i] = kDays[i];
  }
  for (int i = 0; i < 12; ++i) {
    info.abbrevMonthNames[i] = kAbbrevMonths[i];
    info.monthNames[i] = kMonths[i];
  }
  info.ampm[0] = "AM";
  info.ampm[1] = "PM";
  info.shortDatePicture = "MM/dd/yy";
  info.shortDateFormat = "%m/%d/%y";
  info.longDatePicture = "dddd, MMMM dd, yyyy";
  info.longDateFormat = "%A, %B %d, %Y";
  info.longTimePicture = "HH:mm:ss";
  info.longTimeFormat = "%H:%M:%S";
  info.shortTimePicture = "HH:mm";
  info.shortTimeFormat = "%H:%M";
  info.name = "C";
  return info;
}

// LocaleInfoNumber returns 0 on success; on any other result *out is not written and that code is
// returned.
DWORD GetLocaleShort(LCID id, LCTYPE item, short* out, bool throwOnError) {
  DWORD value = 0;
  DWORD err = LocaleInfoNumber(id, item, &value, throwOnError);
  if (err == 0) *out = short(value);
  return err;
}

DWORD GetLocaleBool(LCID id, LCTYPE item, bool* out, bool throwOnError) {
  DWORD value = 0;
  DWORD err = LocaleInfoNumber(id, item, &value, throwOnError);
  if (err == 0) *out = value != 0;
  return err;
}

// Each row holds a picture token, a format token and a field bit: year 1, month 2, day 4, hour 8,
// minute 16, second 32, marker 64. The '#' in a format token is the Windows C runtime flag that
// drops leading zeros, which matches the one-letter pictures. Rows are appended, and
// GetPictureTokens calls this only while the table is empty.
void BuildPictureTokens() {
  static const struct {
    const char* picture;
    const char* format;
    int16_t mask;
  } kRows[20] = {
      {"yyyy", "%Y", 1}, {"MMMM", "%B", 2}, {"MMM", "%b", 2}, {"dddd", "%A", 4}, {"ddd", "%a", 4},
      {"yy", "%y", 1},   {"MM", "%m", 2},   {"dd", "%d", 4},  {"HH", "%H", 8},   {"hh", "%I", 8},
      {"mm", "%M", 16},  {"ss", "%S", 32},  {"tt", "%p", 64}, {"M", "%#m", 2},   {"d", "%#d", 4},
      {"H", "%#H", 8},   {"h", "%#I", 8},   {"m", "%#M", 16}, {"s", "%#S", 32},  {"t", "%#p", 64},
  };
  std::vector<PictureToken>& table = TokenTable();
  for (const auto& row : kRows) table.push_back(PictureToken{row.picture, row.format, row.mask});
}

const std::vector<PictureToken>& GetPictureTokens() {
  if (TokenTable().empty()) BuildPictureTokens();
  return TokenTable();
}

// At each position a literal (a quoted run or %%) is tried first, then a token; otherwise the byte
// passes through as a literal, so letters that match no token are copied as literals. Example: the
// picture dd 'de' MMMM gives %d de %B, and converting back gives dd 'de' MMMM again.
std::string ConvertByTokenTable(const std::string& text, TokenColumn from, TokenColumn to) {
  std::string out, literal;
  LiteralWriter writer(&out, to);
  for (size_t i = 0; i < text.size();) {
    if (size_t n = ReadLiteral(text, i, from, &literal)) {
      for (char c : literal) writer.Char(c);
      i += n;
    } else if (const PictureToken* row = MatchAt(text, i, from)) {
      writer.Token(Column(*row, to));
      i += Column(*row, from).size();
    } else {
      writer.Char(text[i++]);
    }
  }
  // Closing here puts a final quote into out before it is returned, instead of leaving that to
  // writer's destructor.
  writer.Close();
  return out;
}

std::string PictureToFormat(const std::string& picture) {
  return ConvertByTokenTable(picture, TokenColumn::kPicture, TokenColumn::kFormat);
}

std::string FormatToPicture(const std::string& format) {
  return ConvertByTokenTable(format, TokenColumn::kFormat, TokenColumn::kPicture);
}

// fromFirst picks which side of each pair is searched for, and toFirst picks which side is
// written. The first matching pair in table order wins, empty search strings are skipped, and
// unmatched bytes are copied through.
std::string ReplaceByPairs(const std::vector<std::pair<std::string, std::string>>& table,
                           const std::string& text, bool fromFirst, bool toFirst) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& row : table) {
      const std::string& token = fromFirst ? row.first : row.second;
      if (!token.empty() && text.compare(i, token.size(), token) == 0) {
        hit = &row;
        break;
      }
    }
    if (hit) {
      out += toFirst ? hit->first : hit->second;
      i += (fromFirst ? hit->first : hit->second).size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// A separator is the text after a kept field up to the next field of any kind. It is written only
// when another kept field follows, and text before the first kept field is dropped. Trace with
// mask 3 (year and month) on dd.MM.yyyy: dd is skipped; MM is kept and sepStart becomes 5; at yyyy
// the separator length becomes 1, so "." is written before yyyy, giving MM.yyyy.
std::string FilterPicture(int mask, const std::string& text, bool formatColumn, bool keepTrailing) {
  const TokenColumn column = formatColumn ? TokenColumn::kFormat : TokenColumn::kPicture;
  const long n = long(text.size());
  std::string out, literal;
  long i = 0, sepStart = -1, sepLength = -1;
  while (i < n) {
    const PictureToken* row = MatchAt(text, size_t(i), column);
    if (row == nullptr) {
      // Neither a field nor a separator by itself; part of the separator of
      // a later kept field. Quoted text and "%%" pass as one unit.
      size_t lit = ReadLiteral(text, size_t(i), column, &literal);
      i += lit ? long(lit) : 1;
      continue;
    }
    const std::string& token = Column(*row, column);
    // The separator's length is fixed at the first field after the kept one, whether or not that
    // field is kept, so text after a skipped field never joins it.
    if (sepStart != -1 && sepLength == -1) sepLength = i - sepStart;
    if (row->mask & mask) {
      if (sepStart != -1) {
        out += text.substr(size_t(sepStart), size_t(sepLength));
        sepStart = sepLength = -1;
      }
      out += token;
      i += long(token.size());
      sepStart = i < n ? i : -1;
    } else {
      i += long(token.size());
    }
  }
  // With keepTrailing, mask 6 on dd.MM.yyyy gives dd.MM. rather than dd.MM. When no field follows,
  // the separator runs to the end of the text.
  if (keepTrailing && sepStart != -1) {
    out += sepLength == -1 ? text.substr(size_t(sepStart))
                           : text.substr(size_t(sepStart), size_t(sepLength));
  }
  // Spaces are trimmed at both ends, so h:mm with a trailing space ends as h:mm; output made only
  // of spaces becomes empty.
  size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string JoinWithSpace(const std::string& a, const std::string& b) { return a + " " + b; }

// The user default locale is read without throwing.
std::string GetDefaultDateFormat(bool longFormat) {
  const DateLocaleInfo& info = GetDefaultDateLocale(true, false);
  return longFormat ? info.longDateFormat : info.shortDateFormat;
}

std::string GetDefaultTimeFormat(bool longFormat) {
  const DateLocaleInfo& info = GetDefaultDateLocale(true, false);
  return longFormat ? info.longTimeFormat : info.shortTimeFormat;
}

std::string GetDefaultDateTimeFormat(bool longTime, bool longDate) {
  return JoinWithSpace(GetDefaultDateFormat(longDate), GetDefaultTimeFormat(longTime));
}

std::string GetDefaultDatePartFormat(int mask, bool longFormat) {
  return DatePart(mask, GetDefaultDateFormat(longFormat), true);
}

// This filters with keepTrailing, unlike the time part inside GetDefaultDateTimePartFormat, which
// drops the trailing separator.
std::string GetDefaultTimePartFormat(int mask, bool longFormat) {
  return FilterPicture(mask, GetDefaultTimeFormat(longFormat), true, true);
}

std::string GetDefaultDateTimePartFormat(int mask, bool longTime, bool longDate) {
  return JoinParts(DatePart(mask, GetDefaultDateFormat(longDate), true),
                   TimePart(mask, GetDefaultTimeFormat(longTime), true, false));
}

// user picks the user default locale, otherwise the system default; shortForm picks the short
// picture.
std::string GetDatePicture(bool user, bool shortForm, bool throwOnError) {
  return DatePictureOf(GetDefaultDateLocale(user, throwOnError), shortForm);
}

std::string GetTimePicture(bool user, bool shortForm, bool throwOnError) {
  return TimePictureOf(GetDefaultDateLocale(user, throwOnError), shortForm);
}

// The date comes first, then the time, joined by one space.
std::string GetDateTimePicture(bool user, bool shortTime, bool shortDate, bool throwOnError) {
  const DateLocaleInfo& info = GetDefaultDateLocale(user, throwOnError);
  return JoinWithSpace(DatePictureOf(info, shortDate), TimePictureOf(info, shortTime));
}

std::string GetDatePartPicture(int mask, bool user, bool shortForm, bool throwOnError) {
  return DatePart(mask, GetDatePicture(user, shortForm, throwOnError), false);
}

std::string GetTimePartPicture(int mask, bool user, bool shortForm, bool throwOnError) {
  return TimePart(mask, GetTimePicture(user, shortForm, throwOnError), false, false);
}

std::string GetDateTimePartPicture(int mask, bool user, bool shortTime, bool shortDate,
                                   bool throwOnError) {
  const DateLocaleInfo& info = GetDefaultDateLocale(user, throwOnError);
  return JoinParts(DatePart(mask, DatePictureOf(info, shortDate), false),
                   TimePart(mask, TimePictureOf(info, shortTime), false, false));
}

// The ByName forms resolve the locale through GetDateLocaleByName, so an empty or unknown name
// falls back the way that function does.
std::string GetDatePictureByName(const std::string& name, bool shortForm, bool throwOnError) {
  return DatePictureOf(GetDateLocaleByName(name, throwOnError), shortForm);
}

std::string GetTimePictureByName(const std::string& name, bool shortForm, bool throwOnError) {
  return TimePictureOf(GetDateLocaleByName(name, throwOnError), shortForm);
}

std::string GetDateTimePictureByName(const std::string& name, bool shortTime, bool shortDate,
                                     bool throwOnError) {
  const DateLocaleInfo& info = GetDateLocaleByName(name, throwOnError);
  return JoinWithSpace(DatePictureOf(info, shortDate), TimePictureOf(info, shortTime));
}

std::string GetDatePartPictureByName(int mask, const std::string& name, bool shortForm,
                                     bool throwOnError) {
  return DatePart(mask, GetDatePictureByName(name, shortForm, throwOnError), false);
}

std::string GetTimePartPictureByName(int mask, const std::string& name, bool shortForm,
                                     bool throwOnError) {
  return TimePart(mask, GetTimePictureByName(name, shortForm, throwOnError), false, false);
}

std::string GetDateTimePartPictureByName(int mask, const std::string& name, bool shortTime,
                                         bool shortDate, bool throwOnError) {
  const DateLocaleInfo& info = GetDateLocaleByName(name, throwOnError);
  return JoinParts(DatePart(mask, DatePictureOf(info, shortDate), false),
                   TimePart(mask, TimePictureOf(info, shortTime), false, false));
}

}  // namespace qesDate
