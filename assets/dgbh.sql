-- The initial assessment database DGBH.skn, made when the program is built.
-- Four tables and the subjects' history; every value column holds text. IDE,
-- Answer and History have an auto-increment key ID that gives the stored order.
PRAGMA user_version = 5;
PRAGMA encoding = 'UTF-8';

BEGIN;

-- Person: the key of the person whose test the row is, the ID of one of that
-- person's tests; empty for a person's only test.
CREATE TABLE IDE (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Code TEXT, FName TEXT, LName TEXT, Sen TEXT, Tahsil TEXT,
  "Date" TEXT, "Time" TEXT, Jens TEXT, Taahol TEXT, "Group" TEXT,
  body TEXT, social TEXT, anxiety TEXT, depression TEXT, kol TEXT,
  Person TEXT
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

-- The settings row; Flag is which answers raise the flag for the
-- clinician's attention ("28:1", "9:2,28:1", "off"; empty: item 28 from
-- answer 1).
CREATE TABLE Theme (
  TH TEXT, Name TEXT, Adress TEXT, Flag TEXT
);

-- The subjects' history, written by the program alongside every change of a
-- subject and never changed or deleted by it: when (UTC, ISO 8601), on which
-- computer, under which account, by which window or command, the subject's
-- code, what was done (register, edit, answers, delete, undelete, restore,
-- import), the fields with their old and new values as JSON
-- ([["FName","old","new"],...]; a deletion holds both rows whole), and for an
-- undelete the ID of the deletion it undid.
CREATE TABLE History (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  "Time" TEXT, Workstation TEXT, Account TEXT, Source TEXT, Code TEXT, "Action" TEXT, Changes TEXT, Undoes TEXT
);

-- The fields that rows are looked up by.
CREATE INDEX IDE_Code ON IDE (Code);
CREATE INDEX IDE_FName ON IDE (FName);
CREATE INDEX IDE_LName ON IDE (LName);
CREATE INDEX IDE_Group ON IDE ("Group");
CREATE INDEX Answer_Code ON Answer (Code);
CREATE INDEX QUS_code ON QUS (code);
CREATE INDEX IDE_Person ON IDE (Person);
CREATE INDEX History_Code ON History (Code);
CREATE INDEX History_Deleted ON History (ID) WHERE "Action" = 'delete';
CREATE INDEX History_Undone ON History (Undoes) WHERE "Action" = 'undelete';

-- First and last names in Persian alphabetical order, for the name lists of
-- the subject directory. The key is made of SQLite's own replace(), char()
-- and || only (see persianOrderKey() in core/store/Schema.cpp), so the
-- standard sqlite3 tool can use and update these indexes too.
CREATE INDEX IDE_FName_Order ON IDE (replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(FName,char(8204),''),char(1600),''),'أ','ا'),'إ','ا'),'ؤ','و'),'ئ','ي'),'ى','ي'),'ی','ي'),'ک','ك'),'پ','ب'||char(65533)),'چ','ج'||char(65533)),'ژ','ز'||char(65533)),'گ','ك'||char(65533)),'ه','و'||char(65533)),'ة','و'||char(65533)),'ۀ','و'||char(65533)), FName);
CREATE INDEX IDE_LName_Order ON IDE (replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(LName,char(8204),''),char(1600),''),'أ','ا'),'إ','ا'),'ؤ','و'),'ئ','ي'),'ى','ي'),'ی','ي'),'ک','ك'),'پ','ب'||char(65533)),'چ','ج'||char(65533)),'ژ','ز'||char(65533)),'گ','ك'||char(65533)),'ه','و'||char(65533)),'ة','و'||char(65533)),'ۀ','و'||char(65533)), LName);

-- The settings row.
INSERT INTO Theme (TH, Name, Adress, Flag) VALUES ('11', 'نام کلينيک را در بخش تنظيمات وارد کنيد', '', '');

-- The 28 items. Items 1-7 somatic function, 8-14 anxiety and insomnia,
-- 15-21 social function, 22-28 depression. The options rise in severity
-- from P1 (stored answer 0) to P4 (stored answer 3).
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('1', 'در چند هفته اخير، بدن خود را تا چه اندازه سرحال و پرانرژي حس کرده ايد؟', 'بيشتر از هميشه', 'مثل هميشه', 'کمتر از هميشه', 'خيلي کمتر از هميشه');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('2', 'در چند هفته اخير، آيا بي آنکه کار سنگيني کرده باشيد، خسته و کوفته بوده ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('3', 'در چند هفته اخير، آيا سردرد يا احساس سنگيني و فشار در سر داشته ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('4', 'در چند هفته اخير، آيا درد در گردن، کمر يا مفاصل آزارتان داده است؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('5', 'در چند هفته اخير، آيا بي دليل ناگهان گر گرفته ايد يا سرما و لرز حس کرده ايد؟', 'هرگز', 'به ندرت', 'گاهي', 'بارها');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('6', 'در چند هفته اخير، آيا چنان ضعف و سستي داشته ايد که کارهاي ساده برايتان سخت شده باشد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('7', 'در چند هفته اخير، آيا بي اشتهايي يا ناراحتي معده داشته ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('8', 'در چند هفته اخير، آيا شب ها به سختي خوابتان برده است، چون ذهنتان آرام نمي گرفت؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('9', 'در چند هفته اخير، آيا نيمه شب بيدار شده ايد و ديگر خوابتان نبرده است؟', 'هرگز', 'به ندرت', 'بعضي شب ها', 'بيشتر شب ها');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('10', 'در چند هفته اخير، آيا حتي در وقت استراحت هم نتوانسته ايد تنش خود را رها کنيد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('11', 'در چند هفته اخير، آيا با اطرافيان زود از کوره در رفته ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('12', 'در چند هفته اخير، آيا ناگهان تپش قلب، تنگي نفس يا هراسي شديد به سراغتان آمده است؟', 'هرگز', 'يک يا دو بار', 'چند بار', 'بارها');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('13', 'در چند هفته اخير، آيا فکرهاي نگران کننده دست از سرتان برنداشته اند؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('14', 'در چند هفته اخير، آيا چنان دلشوره و بي قراري داشته ايد که نتوانيد آرام بنشينيد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('15', 'در چند هفته اخير، روزهاي خود را تا چه اندازه با کارهاي مفيد پر کرده ايد؟', 'بيشتر از معمول', 'به اندازه معمول', 'کمتر از معمول', 'خيلي کمتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('16', 'در چند هفته اخير، کارهايتان را در مجموع چگونه انجام داده ايد؟', 'بهتر از معمول', 'مثل هميشه', 'کمي بدتر از معمول', 'خيلي بدتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('17', 'در چند هفته اخير، از شيوه انجام وظايف روزانه خود چقدر راضي بوده ايد؟', 'بيشتر از معمول', 'به اندازه معمول', 'کمتر از معمول', 'خيلي کمتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('18', 'در چند هفته اخير، تصميم گيري درباره کارهاي روزمره برايتان چگونه بوده است؟', 'آسان تر از معمول', 'مثل هميشه', 'سخت تر از معمول', 'خيلي سخت تر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('19', 'در چند هفته اخير، از فعاليت هاي معمول روزانه خود چقدر لذت برده ايد؟', 'بيشتر از معمول', 'به اندازه معمول', 'کمتر از معمول', 'خيلي کمتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('20', 'در چند هفته اخير، رابطه شما با خانواده و دوستان چگونه بوده است؟', 'بهتر از معمول', 'مثل هميشه', 'بدتر از معمول', 'خيلي بدتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('21', 'در چند هفته اخير، تا چه اندازه توانسته ايد براي مشکلات روزمره راه حل پيدا کنيد؟', 'بيشتر از معمول', 'به اندازه معمول', 'کمتر از معمول', 'خيلي کمتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('22', 'در چند هفته اخير، آيا خود را کم ارزش تر از ديگران دانسته ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('23', 'در چند هفته اخير، آيا آينده در نظرتان تيره و بي اميد بوده است؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('24', 'در چند هفته اخير، آيا زندگي به نظرتان بي معنا و بي ارزش آمده است؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('25', 'در چند هفته اخير، آيا غمي داشته ايد که نتوانسته ايد از آن رها شويد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('26', 'در چند هفته اخير، آيا خود را به خاطر مسائل کوچک سرزنش کرده ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('27', 'در چند هفته اخير، آيا حوصله ديدن ديگران و حرف زدن با آنها را نداشته ايد؟', 'اصلاً', 'نه بيشتر از معمول', 'کمي بيشتر از معمول', 'خيلي بيشتر از معمول');
INSERT INTO QUS (code, QU, P1, P2, P3, P4) VALUES ('28', 'در چند هفته اخير، آيا به مرگ يا پايان دادن به زندگي خود فکر کرده ايد؟', 'هرگز', 'به ندرت', 'گاهي', 'بارها');

COMMIT;
