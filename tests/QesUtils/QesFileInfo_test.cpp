/*
 * Checks how file metadata is read: mapping between system and own attribute bits, file times
 * shown in local time or UTC, the fields GetFileInfo fills for files, directories, links and
 * patterns, and the texts of QesFileExcept. Time tests inject a zone rule and a fixed clock
 * through ZoneScope, so a local reading depends only on the file's own date, never on the
 * machine's zone or today's date.
 */
#include "QesUtils/QesFileInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/timezone.h"
#include "QesUtils/QesDateWin.h"
#include "tests/Platform/TempDir.h"

namespace {

// A zone injected for one test, and the clock fixed on a day of the other
// half of the year, so a reading that used today's offset would show.
class ZoneScope {
 public:
  // The record is reset after injecting and fixing the clock so the next reading rebuilds it from
  // the injected rule rather than a cached zone.
  ZoneScope(const char* rule, time_t now) {
    EXPECT_TRUE(InjectTimeZoneRule(rule));
    SetClockForTesting(now);
    qesDate::ResetTimeZoneRecord();
  }
  ~ZoneScope() {
    // The record is reset again last so later tests do not keep a zone built from this test's
    // rule.
    ResetTimeZoneInjection();
    ResetClockForTesting();
    qesDate::ResetTimeZoneRecord();
  }
};

void SetWriteTime(const std::string& path, time_t t) {
  // Access and write times both get t with zero nanoseconds; flags 0 follows a link to its target.
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

struct Clock {
  short h, mi, s;
};

Clock LocalWriteTime(const std::string& path) {
  QesFileInfo info;
  EXPECT_TRUE(GetFileInfo(path, info));
  short y, m, d;
  Clock c{-1, -1, -1};
  // The last argument true asks for local time, false for UTC, as the season test checks; on
  // failure the fields stay -1.
  EXPECT_TRUE(info.lastWriteTime.GetDateTime(&y, &m, &d, &c.h, &c.mi, &c.s, true));
  return c;
}

const time_t kJuly1Noon2024 = 1719835200;      // 2024-07-01 12:00:00 UTC
const time_t kJanuary15Noon2024 = 1705320000;  // 2024-01-15 12:00:00 UTC

TEST(QesFileInfo, AttributeMapping) {
  struct Case {
    DWORD system;
    int own;
  } toOwn[] = {{0x21, 20}, {0x80, 0}, {0xFFFFFFFF, 0xFFFF}, {0x10, 1}, {0x410, 33}, {0x2002, 2}};
  for (const Case& c : toOwn) EXPECT_EQ(c.own, ToOwnAttributes(c.system)) << c.system;
  EXPECT_EQ(0u, ToSystemAttributes(0));
  EXPECT_EQ(0x37u, ToSystemAttributes(31));
  EXPECT_EQ(0x400u, ToSystemAttributes(kFileAttrLink));
}

TEST(QesFileInfo, TimesReadInTheirOwnSeason) {
  TempDir t;
  std::string summer = t.Write("summer", "s");
  std::string winter = t.Write("winter", "w");
  SetWriteTime(summer, kJuly1Noon2024);
  SetWriteTime(winter, kJanuary15Noon2024);
  // Each file is read with today in both seasons: July noon UTC is 14:00 under CEST (+2) and
  // January noon is 13:00 under CET (+1), whichever season the clock is in.
  for (time_t today : {kJanuary15Noon2024, kJuly1Noon2024}) {
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3", today);
    EXPECT_EQ(14, LocalWriteTime(summer).h) << today;
    EXPECT_EQ(13, LocalWriteTime(winter).h) << today;
    QesFileInfo info;
    ASSERT_TRUE(GetFileInfo(summer, info));
    short y, m, d, h, mi, s;
    ASSERT_TRUE(info.lastWriteTime.GetDateTime(&y, &m, &d, &h, &mi, &s, false));
    EXPECT_EQ(2024, y);
    EXPECT_EQ(7, m);
    EXPECT_EQ(1, d);
    EXPECT_EQ(12, h);
    EXPECT_EQ(0, mi);
    EXPECT_EQ(0, s);
  }
  // A rule without a summer part keeps +1 all year, so January noon still reads 13:00.
  ZoneScope fixed("XXX-1", kJuly1Noon2024);
  Clock c = LocalWriteTime(winter);
  EXPECT_EQ(13, c.h);
  EXPECT_EQ(0, c.mi);
  EXPECT_EQ(0, c.s);
}

TEST(QesFileInfo, FileTimeRoundTripIsUtc) {
  FILETIME ft;
  // FILETIME counts 100 ns ticks; 1234567 ticks is 0.1234567 s, all under one second, so only the
  // whole-second count comes back.
  uint64_t count = uint64_t(kJuly1Noon2024) * 10000000ULL + kFileTimeUnixEpoch + 1234567;
  ft.dwLowDateTime = DWORD(count);
  ft.dwHighDateTime = DWORD(count >> 32);
  ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3", kJanuary15Noon2024);
  qesDate::QesDateTime dt = FileTimeToDateTime(ft);
  FILETIME back = DateTimeToFileTime(dt);
  uint64_t backCount = (uint64_t(back.dwHighDateTime) << 32) | back.dwLowDateTime;
  // Milliseconds and below are dropped.
  EXPECT_EQ(count - 1234567, backCount);
}

TEST(QesFileInfo, DescribesFilesDirectoriesAndLinks) {
  TempDir t;
  std::string f = t.Write("d/f.txt", "12345");
  QesFileInfo info;
  ASSERT_TRUE(GetFileInfo(f, info));
  EXPECT_EQ("f.txt", info.name);
  EXPECT_EQ(f, info.fullPath);
  EXPECT_EQ(5u, info.size.ToUInt64());
  EXPECT_EQ(0, info.attributes);

  // The trailing separator is dropped from both name and fullPath.
  ASSERT_TRUE(GetFileInfo(t / "d/", info));
  EXPECT_EQ("d", info.name);
  EXPECT_EQ(t / "d", info.fullPath);
  EXPECT_EQ(kFileAttrDirectory, info.attributes);

  // A pattern resolves to the one file it matches.
  ASSERT_TRUE(GetFileInfo(t / "d/*.txt", info));
  EXPECT_EQ(f, info.fullPath);

  ASSERT_EQ(0, symlink((t / "d").c_str(), (t / "dl").c_str()));
  ASSERT_EQ(0, symlink(f.c_str(), (t / "fl").c_str()));
  ASSERT_TRUE(GetFileInfo(t / "dl", info));
  EXPECT_EQ(kFileAttrDirectory | kFileAttrLink, info.attributes);
  // A link to a directory carries both bits and so is not a real directory.
  EXPECT_FALSE(info.IsRealDirectory());
  ASSERT_TRUE(GetFileInfo(t / "fl", info));
  EXPECT_EQ(kFileAttrLink, info.attributes);

  ASSERT_TRUE(GetFileInfo("/", info));
  EXPECT_EQ("/", info.fullPath);
  EXPECT_TRUE(info.IsDirectory());

  QesFileInfo untouched;
  untouched.name = "keep";
  // On failure info is left as it was.
  EXPECT_FALSE(GetFileInfo(t / "missing", untouched));
  EXPECT_EQ("keep", untouched.name);
}

TEST(QesFileExcept, TextsAndRange) {
  QesFileExcept e(708, StrVector().Add("/tmp/x"), nullptr);
  EXPECT_STREQ("A /tmp/x fájl nem törölhető!", e.what());
  QesFileExcept full(706, StrVector().Add("/d/").Add("1 Kb").Add("0 Kb"), nullptr);
  EXPECT_STREQ("A /d/ útvonalon nincs elég hely!\r\nSzükséges: 1 Kb; Rendelkezésre áll: 0 Kb",
               full.what());
  // The message id is 20000 plus the code.
  EXPECT_EQ(20714, QesFileExcept(714, StrVector(), nullptr).GetMessageId());
  QesFileExcept none(715, StrVector().Add("/p"), nullptr);
  EXPECT_EQ(20715, none.GetMessageId());
  // No text: the missing-text message names the code and the class.
  std::string text = none.what();
  EXPECT_NE(std::string::npos, text.find("715")) << text;
  EXPECT_NE(std::string::npos, text.find("QesFileExcept")) << text;
}

}  // namespace
