// Feeds arbitrary bytes to the date library's text readers: the first byte
// chooses how the rest splits into a zone rule, a format and a text. The
// parsers must stop at the text's end, pictures must convert both ways, and
// a zone rule that parses must give a window that converts and back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/timezone.h"
#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateText.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesDateWin.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qesDate;
  if (size < 1 || size > 4096) return 0;
  const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = data[0] % (all.size() + 1);
  const std::string format = all.substr(0, cut);
  const std::string text = all.substr(cut);

  short y = 2024, m = 3, d = 5, h = 14, mi = 7, s = 9;
  const char* end = nullptr;
  if (ParseDateText(text.c_str(), format.c_str(), &y, &m, &d, &h, &mi, &s, false, &end)) {
    Check(end >= text.c_str() && end <= text.c_str() + text.size());
  }

  const QesDateTimeDataType value(20240305, 140709, true);
  std::string out;
  FormatDateText(value, format.c_str(), &out, false);
  FormatDateText(QesDateDataType(99991231, false), text.c_str(), &out, false);

  const std::string asFormat = PictureToFormat(all);
  PictureToFormat(FormatToPicture(asFormat));
  for (int mask : {1, 6, 0x18, 0x7f}) {
    FilterPicture(mask, all, false, true);
    FilterPicture(mask, asFormat, true, false);
  }

  TIME_ZONE_INFORMATION zone;
  if (ParsePosixTimeZone(all, &zone) && InjectTimeZoneRule(all)) {
    QesDateTimeDataType start, endOfWindow;
    DstWindow(2024, start, endOfWindow, true, false);
    QesDateTimeDataType utc = LocalToUtc(value, false);
    if (utc.date != -1) {
      QesDateTimeDataType local = UtcToLocal(utc, false);
      Check(local.date != -1);
      Check(std::abs(SecondsBetween(local, value)) <= 2 * 24 * 3600);
    }
    ResetTimeZoneInjection();
  }
  return 0;
}
