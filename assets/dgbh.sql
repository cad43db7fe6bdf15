-- The initial assessment database DGBH.skn, made when the program is built.
-- Four tables; every value column holds text. IDE and Answer have an
-- auto-increment key ID that gives the stored order.
PRAGMA user_version = 1;
PRAGMA encoding = 'UTF-8';

BEGIN;

CREATE TABLE IDE (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Code TEXT, FName TEXT, LName TEXT, Sen TEXT, Tahsil TEXT,
  "Date" TEXT, "Time" TEXT, Jens TEXT, Taahol TEXT, "Group" TEXT,
  body TEXT, social TEXT, anxiety TEXT, depression TEXT, kol TEXT
);

CREATE TABLE Answer (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Code TEXT,
  "1" TEXT, "2" TEXT, "3" TEXT, "4" TEXT, "5" TEXT, "6" TEXT, "7" TEXT,
  "8" TEXT, "9" TEXT, "10" TEXT, "11" TEXT, "12" TEXT, "13" TEXT, "14" TEXT,
  "15" TEXT, "16" TEXT, "17" TEXT, "18" TEXT, "19" TEXT, "20" TEXT, "21" TEXT,
  "22" TEXT, "23" TEXT, "24" TEXT, "25" TEXT, "26" TEXT, "27" TEXT, "28" TEXT
);

CREATE TABLE QUS (
  code TEXT, QU TEXT, P1 TEXT, P2 TEXT, P3 TEXT, P4 TEXT
);

CREATE TABLE Theme (
  TH TEXT, Name TEXT, Adress TEXT
);

-- The fields that rows are looked up by.
CREATE INDEX IDE_Code ON IDE (Code);
CREATE INDEX IDE_FName ON IDE (FName);
CREATE INDEX IDE_LName ON IDE (LName);
CREATE INDEX IDE_Group ON IDE ("Group");
CREATE INDEX Answer_Code ON Answer (Code);
CREATE INDEX QUS_code ON QUS (code);

-- The settings row.
INSERT INTO Theme (TH, Name, Adress) VALUES ('11', 'نام کلينيک را در بخش تنظيمات وارد کنيد', '');

-- The 28 items. Items 1-7 somatic function, 8-14 anxiety and insomnia,
-- 15-21 social function, 22-28 depression. The options rise in severity
-- from P1 (stored answer 0) to P4 (stored answer 3).

COMMIT;
