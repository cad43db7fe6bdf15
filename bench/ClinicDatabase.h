#pragma once

// A clinic's database for the benchmarks, made with plain SQLite calls from
// the schema script: any number of subjects (an IDE and an Answer row each)
// with values as the program writes them. Built once per subject count,
// script and generator version, and kept in a folder of cached files.

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace bench {

// Subject values: a small pool of each, picked per row.
inline const char *const FirstNames[] = {"علی", "زهرا", "محمد", "فاطمه", "حسین", "مریم", "رضا", "سارا", "مهدی", "نرگس",
                                  "امیر", "لیلا", "حمید", "نازنین", "کامران", "شیرین"};
inline const char *const LastNames[] = {"احمدی", "محمدی", "حسینی", "رضایی", "کریمی", "موسوی", "جعفری", "صادقی",
                                 "رحیمی", "نوری", "قاسمی", "کاظمی", "هاشمی", "عباسی", "اکبری", "یزدانی"};
inline const char *const Educations[] = {"دیپلم", "کارشناسی", "کارشناسی ارشد", "دکتری", "سیکل", "فوق دیپلم"};
inline const char *const Genders[] = {"مرد", "زن"};
inline const char *const MaritalStates[] = {"مجرد", "متأهل", "مطلقه", "بيوه"};
inline const char *const Groups[] = {"A", "B", "C", "D", "E", "F", "G"};

template<typename T, size_t N>
inline const T &pick(const T (&pool)[N], std::mt19937 &random)
{
    return pool[random() % N];
}

[[noreturn]] inline void fail(const char *what, sqlite3 *db)
{
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

inline void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "");
        std::exit(1);
    }
}

// An IDE row and an Answer row of subject `code`, with values as the
// program writes them: answers "0" to "3" (a few left empty) and the scores
// they add up to.
struct SubjectRows
{
    std::string code, fName, lName, sen, tahsil, date, time, jens, taahol, group;
    std::string scores[5];
    std::string items[28];
};

inline SubjectRows makeSubject(int code, std::mt19937 &random)
{
    SubjectRows s;
    s.code = std::to_string(code);
    s.fName = pick(FirstNames, random);
    s.lName = pick(LastNames, random);
    s.sen = std::to_string(18 + random() % 60);
    s.tahsil = pick(Educations, random);
    char text[32];
    std::snprintf(text, sizeof text, "14%02u/%02u/%02u", 0 + unsigned(random() % 4), 1 + unsigned(random() % 12),
                  1 + unsigned(random() % 29));
    s.date = text;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", 8 + unsigned(random() % 10), unsigned(random() % 60),
                  unsigned(random() % 60));
    s.time = text;
    s.jens = pick(Genders, random);
    s.taahol = pick(MaritalStates, random);
    s.group = pick(Groups, random);
    int scale[4] = {0, 0, 0, 0};
    for (int i = 0; i < 28; ++i) {
        if (random() % 50 == 0)
            continue; // unanswered
        const int answer = int(random() % 4);
        s.items[i] = std::to_string(answer);
        scale[i / 7] += answer;
    }
    for (int i = 0; i < 4; ++i)
        s.scores[i] = std::to_string(scale[i]);
    s.scores[4] = std::to_string(scale[0] + scale[1] + scale[2] + scale[3]);
    return s;
}

inline void bindText(sqlite3_stmt *statement, int index, const std::string &text)
{
    if (text.empty())
        sqlite3_bind_null(statement, index);
    else
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

inline const char *const InsertSubjectSql =
    "INSERT INTO IDE (Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, Taahol, \"Group\", "
    "body, social, anxiety, depression, kol) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

inline std::string insertAnswerSql(int items)
{
    std::string sql = "INSERT INTO Answer (Code";
    for (int i = 1; i <= items; ++i)
        sql += ", \"" + std::to_string(i) + "\"";
    sql += ") VALUES (?";
    for (int i = 1; i <= items; ++i)
        sql += ",?";
    return sql + ")";
}

// Builds a database with plain SQLite calls: the schema script, then every
// subject in one transaction. Made under a temporary name and renamed when
// whole.
inline void buildDatabase(const QString &file, int subjects, const QString &schemaScript)
{
    QFile script(schemaScript);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(schemaScript));
        std::exit(1);
    }
    const QByteArray schema = script.readAll();
    const QString temporary = file + QStringLiteral(".tmp");
    QFile::remove(temporary);
    std::fprintf(stderr, "Building %s with %d subjects...\n", qPrintable(file), subjects);

    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(temporary).constData(), &db) != SQLITE_OK)
        fail("open", db);
    exec(db, schema.constData());
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "BEGIN");
    sqlite3_stmt *ide = nullptr, *answer = nullptr;
    if (sqlite3_prepare_v2(db, InsertSubjectSql, -1, &ide, nullptr) != SQLITE_OK)
        fail("prepare IDE", db);
    if (sqlite3_prepare_v2(db, insertAnswerSql(28).c_str(), -1, &answer, nullptr) != SQLITE_OK)
        fail("prepare Answer", db);
    std::mt19937 random(20240601);
    for (int code = 1; code <= subjects; ++code) {
        const SubjectRows s = makeSubject(code, random);
        const std::string *ideValues[] = {&s.code, &s.fName,  &s.lName,  &s.sen,   &s.tahsil,
                                          &s.date, &s.time,   &s.jens,   &s.taahol, &s.group,
                                          &s.scores[0], &s.scores[1], &s.scores[2], &s.scores[3], &s.scores[4]};
        for (int i = 0; i < 15; ++i)
            bindText(ide, i + 1, *ideValues[i]);
        if (sqlite3_step(ide) != SQLITE_DONE)
            fail("insert IDE", db);
        sqlite3_reset(ide);
        bindText(answer, 1, s.code);
        for (int i = 0; i < 28; ++i)
            bindText(answer, i + 2, s.items[i]);
        if (sqlite3_step(answer) != SQLITE_DONE)
            fail("insert Answer", db);
        sqlite3_reset(answer);
    }
    sqlite3_finalize(ide);
    sqlite3_finalize(answer);
    exec(db, "COMMIT");
    sqlite3_close(db);
    if (!QFile::rename(temporary, file)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(temporary));
        std::exit(1);
    }
}

// The cached database of that many subjects made from the script, in the
// folder; built first when missing. Exits when the script cannot be read.
inline QString cachedDatabase(const QDir &folder, int subjects, const QString &schemaScript)
{
    QFile script(schemaScript);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the schema script %s (give its path as an argument)\n",
                     qPrintable(schemaScript));
        std::exit(1);
    }
    // The cache is tied to the script and to this generator's version.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(script.readAll());
    hash.addData("subjects v1");
    const QString tag = QString::fromLatin1(hash.result().toHex().left(12));
    const QString file = folder.filePath(QStringLiteral("noravel-bench-%1-%2.skn").arg(subjects).arg(tag));
    if (!QFile::exists(file))
        buildDatabase(file, subjects, schemaScript);
    return file;
}

} // namespace bench
