// A person's tests at clinic scale: a database of a million subjects (the
// store benchmark's, from the same generator) in which 200,000 persons have
// five tests each, spread over the table (a person's tests lie 200,000 rows
// apart, as registrations months apart do). In one run, each figure beside
// its floor measured in turn in the same run:
//
//  - a person's tests read (AssessmentStore::personTests: the five rows with
//    their answers, scores and flag), against the scoring window's own read
//    of one subject by its code; limit 50 ms;
//  - a retest registered (two new rows, the first test's link, the entries),
//    against a plain registration through the store; limit 100 ms (an action
//    of the directory);
//  - a test taken out of its person and linked to it again, against an edit
//    of one field of the subject's row through the store; limit 100 ms.
//
// Usage: person_bench [path/to/dgbh.sql]
//   NORAVEL_BENCH_DIR       folder of the cached databases (default /tmp)
//   NORAVEL_BENCH_SUBJECTS  number of subjects (default 1000000; a multiple of 5)
//   NORAVEL_SOURCE_DIR      source tree, for assets/dgbh.sql

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "ClinicDatabase.h"
#include "store/AssessmentStore.h"
#include "store/PersonTest.h"
#include "store/RecordView.h"

namespace {

using namespace bench;

[[noreturn]] void stop(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

QString sourceDir()
{
    return qEnvironmentVariable("NORAVEL_SOURCE_DIR", QStringLiteral(NORAVEL_BENCH_SOURCE_DIR));
}

struct Figure
{
    QString name;
    double limit = 0; // ms; 0 for a floor
    std::vector<double> ms;
    double at(double q) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
};

// Runs each step `rounds` times, the steps in turn within a round, so that
// the figure and its floor see the same machine.
void inTurn(int rounds, std::vector<std::pair<Figure *, std::function<void(int)>>> steps)
{
    for (int i = 0; i < rounds; ++i) {
        for (auto &[figure, step] : steps) {
            QElapsedTimer clock;
            clock.start();
            step(i);
            figure->ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString schema =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir(sourceDir()).filePath(QStringLiteral("assets/dgbh.sql"));
    int subjects = 1000000;
    if (const QByteArray count = qgetenv("NORAVEL_BENCH_SUBJECTS"); !count.isEmpty())
        subjects = qMax(5, count.toInt() / 5 * 5);
    const int persons = subjects / 5;
    const QDir dir(qEnvironmentVariable("NORAVEL_BENCH_DIR", QStringLiteral("/tmp")));
    const QString cached = cachedDatabase(dir, subjects, schema);
    const QString work = dir.filePath(QStringLiteral("noravel-person-bench-work.skn"));
    QFile::remove(work);
    QFile::remove(work + QStringLiteral("-journal"));
    if (!QFile::copy(cached, work))
        stop(QStringLiteral("cannot copy %1").arg(cached));
    {
        // Five tests a person, the key the first test's ID.
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(work).constData(), &db) != SQLITE_OK)
            fail("open", db);
        QElapsedTimer clock;
        clock.start();
        const QByteArray sql = QStringLiteral("UPDATE IDE SET Person = CAST(((ID - 1) %% %1) + 1 AS TEXT)")
                                   .arg(persons)
                                   .toUtf8()
                                   .replace("%%", "%");
        exec(db, sql.constData());
        sqlite3_close(db);
        std::fprintf(stderr, "linked %d persons of five tests in %.1f s\n", persons, clock.elapsed() / 1000.0);
    }

    AssessmentStore store(work);
    if (!store.isOpen())
        stop(store.errorText());
    RecordView *lookup = store.open(QStringLiteral("IDE"));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    std::mt19937 random(27);
    auto someCode = [&] { return QString::number(1 + random() % unsigned(subjects)); };
    int nextCode = subjects + 1;
    const FlagRule rule = FlagRule::standard();

    Figure read{QStringLiteral("a person's tests read"), 50}, readFloor{QStringLiteral("floor: one subject read by code")};
    inTurn(300, {{&read,
                  [&](int) {
                      QList<PersonTest> tests;
                      QString error;
                      if (!store.personTests(someCode(), rule, &tests, &error) || tests.size() != 5)
                          stop(QStringLiteral("read %1 tests: %2").arg(tests.size()).arg(error));
                  }},
                 {&readFloor, [&](int) {
                      lookup->setFilter(QStringLiteral("Code"), someCode());
                      if (!lookup->hasCurrent() || lookup->getField(QStringLiteral("FName")).isEmpty())
                          stop(lookup->lastError());
                  }}});

    Figure retest{QStringLiteral("a retest registered"), 100}, retestFloor{QStringLiteral("floor: a registration")};
    inTurn(60, {{&retest,
                 [&](int) {
                     QString error;
                     if (store.registerRetest(someCode(), QString::number(nextCode++), QStringLiteral("40"),
                                              QStringLiteral("10:00:00"), &error)
                         != AssessmentStore::Linking::Done)
                         stop(error);
                 }},
                {&retestFloor, [&](int) {
                     ide->addNew();
                     answer->addNew();
                     const QString code = QString::number(nextCode++);
                     ide->setField(QStringLiteral("Code"), code);
                     ide->setField(QStringLiteral("FName"), QStringLiteral("سارا"));
                     answer->setField(QStringLiteral("Code"), code);
                     if (!store.write({AssessmentStore::Change::claimCode(ide), AssessmentStore::Change::claimCode(answer)}))
                         stop(ide->lastError());
                 }}});

    Figure relink{QStringLiteral("a test taken out and linked again"), 100},
        relinkFloor{QStringLiteral("floor: an edit of a subject's field")};
    inTurn(60, {{&relink,
                 [&](int) {
                     // A test other than the first of its person, linked back to the first.
                     const int person = 1 + int(random() % unsigned(persons));
                     const QString code = QString::number(person + persons * (1 + int(random() % 4)));
                     QString error;
                     if (store.unlinkTest(code, &error) != AssessmentStore::Linking::Done
                         || store.linkTests(code, QString::number(person), &error) != AssessmentStore::Linking::Done)
                         stop(error);
                 }},
                {&relinkFloor, [&](int i) {
                     ide->setFilter(QStringLiteral("Code"), someCode());
                     ide->setField(QStringLiteral("Tahsil"), QStringLiteral("کارشناسی %1").arg(i));
                     if (!ide->update())
                         stop(ide->lastError());
                 }}});

    std::printf("%d subjects, %d persons of five tests (file)\n", subjects, persons);
    std::printf("%-40s %9s %9s %9s %7s\n", "action", "median", "p95", "max", "limit");
    for (const Figure *f : {&read, &readFloor, &retest, &retestFloor, &relink, &relinkFloor})
        std::printf("%-40s %9.2f %9.2f %9.2f %7s %s\n", qPrintable(f->name), f->at(0.5), f->at(0.95), f->at(1.0),
                    f->limit > 0 ? qPrintable(QString::number(f->limit)) : "",
                    f->limit <= 0 ? "" : f->at(0.95) <= f->limit ? "ok" : "OVER");
    std::printf("\nratios to the floor (medians): read %.2f, retest %.2f, unlink+link %.2f\n",
                read.at(0.5) / readFloor.at(0.5), retest.at(0.5) / retestFloor.at(0.5),
                relink.at(0.5) / relinkFloor.at(0.5));
    store.close();
    QFile::remove(work);
    return 0;
}
