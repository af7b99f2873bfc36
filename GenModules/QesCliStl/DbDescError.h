#ifndef QESCLISTL_DBDESCERROR_H_
#define QESCLISTL_DBDESCERROR_H_

#include <string>

#include "QesUtils/QesExcept.h"

// The client classes' own codes, each beside the text it stands for
// (message id code + 20000). The client library's result codes are named in
// qesdbcli.h.
enum DbDescCode : int {
  kErrFirstClientCode = 2000,
  kErrNoTablespace = 2000,             // "Táblatér nem elérhető!"
  kErrNoDataFile = 2001,               // "Adat fájl nem elérhető!"
  kErrNoTable = 2002,                  // "Tábla nem elérhető!"
  kErrNoField = 2003,                  // "Mező nem elérhető!"
  kErrBadFieldValue = 2004,            // "Hibás mezőérték!"
  kErrBadMoveDirection = 2005,         // "Hibás mozgásirány!"
  kErrBadFieldOperation = 2006,        // "Hibás mezőművelet!"
  kErrNoAggregate = 2007,              // "Nincs összegezhető mező!"
  kErrMissingItem = 2008,              // "Hiányzó elem!"
  kErrNotAKey = 2009,                  // "A mező nem index!"
  kErrCannotSave = 2010,               // "Az objektum tartalma nem rögzíthető!"
  kErrNotInitialized = 2011,           // "Az objektum nincs inicializálva!"
  kErrNotAllowedHere = 2012,           // "Ez a művelet itt nem megengedett!"
  kErrNoMasterTable = 2013,            // "Mester tábla nincs megadva!"
  kErrWriteCacheNotEmpty = 2014,       // "Az írási gyorsítótár nem üres!"
  kErrBadAlias = 2015,                 // "Érvénytelen alias név!"
  kErrBadView = 2016,                  // "Érvénytelen nézet!"
  kErrDuplicateFieldName = 2017,       // "Duplikált mezőnév!"
  kErrBadKeyword = 2018,               // "Hibás kulcsszó: %1!"
  kErrBadObjectName = 2019,            // "Nem megfelelő az objektum neve!"
  kErrBadStatementEnd = 2020,          // "Az utasítás nem megfelelően ért véget!"
  kErrBadCondition = 2021,             // "A megadott feltétel hibás: %1"
  kErrBadConditionValue = 2022,        // "A feltételben adott érték hibás: %1"
  kErrMissingCondition = 2023,         // "Hiányzik a feltétel!"
  kErrUnknownOperator = 2024,          // "Ismeretlen operátor: %1"
  kErrNoMainTable = 2025,              // "A lekérdezés fő táblája nem azonosítható!"
  kErrMissingFrom = 2026,              // "Hiányzik a FROM utasítás!"
  kErrUnknownToken = 2027,             // "Ismeretlen token: %1"
  kErrValueCountMismatch = 2028,       // "A mezők és a megadott értékek száma nem egyezik!"
  kErrNoInsertValues = 2029,           // "Nincsenek megadva a beszúrandó mezők értékei!"
  kErrMissingSet = 2030,               // "Az UPDATE-ben a SET utasítás hiányzik!"
  kErrValueNotSettable = 2031,         // "A mezőérték nem állítható be!"
  kErrMissingIdentifiedBy = 2032,      // "Az IDENTIFIED BY hiányzik!"
  kErrBadTextData = 2033,              // "Szöveg típusú adat nem megfelelő!"
  kErrNoBookmark = 2034,               // "A könyvjelző nem elérhető!"
  kErrBadBookmarkOperation = 2035,     // "Hibás könyvjelző művelet!"
  kErrBookmarkExists = 2036,           // "A könyvjelző már létezik!"
  kErrNoCursor = 2037,                 // "A kurzor nem elérhető!"
  kErrCursorExists = 2038,             // "A kurzor már létezik!"
  kErrMissingFieldValue = 2039,        // "Hiányzó mezőérték!"
  kErrBadFieldSize = 2040,             // "Hibás mezőméret!"
  kErrBadConnectionParameters = 2041,  // "A csatlakozási paraméterek nem megfelelőek!"
  kErrAmbiguousTable = 2042,           // "Nem egyértelmű táblanév!"
  kErrAmbiguousField = 2043,           // "Nem egyértelmű mezőnév!"
  kErrBadCompressionMode = 2044,       // "Hibás tömörítési mód!"
  kErrEmptyFrom = 2045,                // "Üres FROM utasítás!"
  kErrLastClientCode = 2045,
};

// The error of the database client: the client classes' own codes
// (DbDescCode, texts 22000-22045), the client library's result codes
// (10000-10073, texts 23000-23073) and socket errors (codes below -20000,
// socket error -code - 10000, texts from the system). Arguments name the
// database, table, field or library entry concerned.
class DbDescError : public QesExceptBaseArg {
 public:
  DbDescError(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  DbDescError(const DbDescError&) = default;
  ~DbDescError() override;

  // Never throws. A code whose text the message table lacks gives message
  // 20022 about the missing text, as the other error classes do.
  const char* GetErrorText(const std::string& language) const override;

  // False for code 0 and for the library's expected outcomes (nothing found,
  // locked, already open, entry unavailable, ...); true for everything else.
  bool IsCritical() const override;

  // The message id of a code: 20000 + code for the client classes' codes,
  // 13000 + code for 10000-10073, 23044 (unknown code) for any other; 0 for
  // a socket error, whose text is the system's.
  static unsigned MessageIdOf(int code);
};

#endif  // QESCLISTL_DBDESCERROR_H_
