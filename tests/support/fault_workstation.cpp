// One workstation of the fault check (tests/core/store/FaultCheckTest.cpp):
// works on the clinic's server through the store, as the program's windows
// do, for a fixed time, on subjects that the other workstations work on as
// well, and logs every operation with the outcome the store reported.
//
//   fault_workstation NAME CONNECTION SEED SECONDS LOG [CODES]
//   fault_workstation NAME CONNECTION SEED SECONDS LOG --script
//
// NAME becomes this process's host name (a host-name namespace of its own,
// which needs root), so that the history's entries tell the workstations
// apart as they tell a clinic's computers apart. The subjects' codes are "1"
// to CODES (12 by default). Each line of LOG is one operation (FaultLog):
//   sequence  kind  code  token  deletion  outcome  failure  milliseconds
// kind: register, edit, answers, recode (a new code), delete or undelete;
// code: the subject's as the operation found it (the new one of a recode);
// token: the unique text the operation writes (register: FName, edit and
// recode: LName, answers: Tahsil), or for a delete the FName of the subject
// it deletes (its registration's token);
// deletion: the deletion an undelete brings back; outcome: done, not-done or
// unknown (the store said the write may have been kept). An operation that
// the store refused before writing (the subject gone, its code taken, the
// connection lost while reading) is not-done. The line is written and
// flushed as soon as the operation returns.
//
// With --script it makes six operations and ends, whatever the time: code
// "1" and code "3" registered, "1" edited and answered (item 5 set to "2"),
// "3" deleted, "1" given the code "4"; the check's own test breaks what they
// leave.
#include <cstdio>
#include <memory>
#include <random>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/History.h"
#include "store/RecordView.h"

namespace {

using Change = AssessmentStore::Change;
using Failure = RecordView::Failure;

QString failureName(Failure failure)
{
    switch (failure) {
    case Failure::None: return QStringLiteral("none");
    case Failure::Refused: return QStringLiteral("refused");
    case Failure::Busy: return QStringLiteral("busy");
    case Failure::ConnectionLost: return QStringLiteral("connection-lost");
    case Failure::OutcomeUnknown: return QStringLiteral("outcome-unknown");
    case Failure::RowGone: return QStringLiteral("row-gone");
    case Failure::CodeTaken: return QStringLiteral("code-taken");
    case Failure::Closed: return QStringLiteral("closed");
    }
    return QStringLiteral("other");
}

QString bringBackName(AssessmentStore::BringBack result)
{
    using B = AssessmentStore::BringBack;
    switch (result) {
    case B::Done: return QStringLiteral("none");
    case B::CodeTaken: return QStringLiteral("code-taken");
    case B::AlreadyBack: return QStringLiteral("already-back");
    case B::NotADeletion: return QStringLiteral("not-a-deletion");
    case B::Failed: return QStringLiteral("failed");
    case B::OutcomeUnknown: return QStringLiteral("outcome-unknown");
    }
    return QStringLiteral("other");
}

struct Operation
{
    QString kind, code, token;
    qint64 deletion = 0;
    QString outcome = QStringLiteral("not-done");
    QString failure = QStringLiteral("none");
};

class Workstation
{
public:
    Workstation(const QString &name, const QString &connection, quint32 seed, int codes)
        : m_name(name)
        , m_setting(DatabaseSetting::server(connection))
        , m_random(seed)
        , m_codes(codes)
    {
    }

    // One operation, chosen at random (or the step of the script); false
    // when the store could not be opened (nothing was tried).
    bool next(Operation *op, int step = -1)
    {
        if (!m_store || !m_store->isOpen()) {
            m_store = std::make_unique<AssessmentStore>(m_setting);
            if (!m_store->isOpen())
                return false;
            m_store->setSource(History::Source::Registration);
            m_ide = m_store->open(QStringLiteral("IDE"));
            m_answer = m_store->open(QStringLiteral("Answer"));
        }
        op->code = QString::number(pick(1, m_codes));
        op->token = QStringLiteral("%1-%2").arg(m_name).arg(++m_serial);
        if (step >= 0) {
            static const struct
            {
                const char *code;
                void (Workstation::*operation)(Operation *);
            } script[] = {{"1", &Workstation::registration}, {"3", &Workstation::registration},
                          {"1", &Workstation::edit},         {"1", &Workstation::answers},
                          {"3", &Workstation::deletion},     {"1", &Workstation::recode}};
            op->code = QString::fromLatin1(script[step].code);
            m_scripted = true;
            (this->*script[step].operation)(op);
        } else if (const int dice = pick(0, 99); dice < 22)
            registration(op);
        else if (dice < 44)
            edit(op);
        else if (dice < 66)
            answers(op);
        else if (dice < 74)
            recode(op);
        else if (dice < 88)
            deletion(op);
        else
            undeletion(op);
        // What a failed write left pending is dropped, as a window does
        // when the operator turns to the next subject.
        m_ide->refresh();
        m_answer->refresh();
        return true;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    void outcome(Operation *op, bool done, Failure failure)
    {
        op->failure = failureName(failure);
        op->outcome = done ? QStringLiteral("done")
                           : failure == Failure::OutcomeUnknown ? QStringLiteral("unknown") : QStringLiteral("not-done");
    }

    // The subject's two rows made current; false (the operation not done)
    // when it has not both, or they could not be read.
    bool find(Operation *op)
    {
        m_ide->setFilter(QStringLiteral("Code"), op->code);
        m_answer->setFilter(QStringLiteral("Code"), op->code);
        if (m_ide->failed() || m_answer->failed()) {
            op->failure = failureName((m_ide->failed() ? m_ide : m_answer)->failure());
            return false;
        }
        if (!m_ide->hasCurrent() || !m_answer->hasCurrent()) {
            op->failure = QStringLiteral("absent");
            return false;
        }
        return true;
    }

    void registration(Operation *op)
    {
        op->kind = QStringLiteral("register");
        m_ide->addNew();
        m_ide->setField(QStringLiteral("Code"), op->code);
        m_ide->setField(QStringLiteral("FName"), op->token);
        m_ide->setField(QStringLiteral("Sen"), QString::number(pick(18, 80)));
        m_ide->setField(QStringLiteral("Group"), QString(QChar(u'A' + pick(0, 6))));
        m_answer->addNew();
        m_answer->setField(QStringLiteral("Code"), op->code);
        const bool done = m_store->write({Change::claimCode(m_ide), Change::claimCode(m_answer)});
        outcome(op, done, m_ide->failure());
    }

    void edit(Operation *op)
    {
        op->kind = QStringLiteral("edit");
        if (!find(op))
            return;
        m_ide->setField(QStringLiteral("LName"), op->token);
        m_ide->setField(QStringLiteral("Sen"), QString::number(pick(18, 80)));
        const bool done = m_store->write({Change::update(m_ide)});
        outcome(op, done, m_ide->failure());
    }

    // Answers typed in, and the subject's education corrected with them.
    void answers(Operation *op)
    {
        op->kind = QStringLiteral("answers");
        if (!find(op))
            return;
        if (m_scripted)
            m_answer->setField(QStringLiteral("5"), QStringLiteral("2"));
        else
            for (int i = pick(1, 4); i > 0; --i)
                m_answer->setField(QString::number(pick(1, 28)), QString::number(pick(0, 3)));
        m_ide->setField(QStringLiteral("Tahsil"), op->token);
        const bool done = m_store->write({Change::update(m_ide), Change::update(m_answer)});
        const Failure failure = m_ide->failure() != Failure::None ? m_ide->failure() : m_answer->failure();
        outcome(op, done, failure);
    }

    // The subject's code changed (both rows claim the new one, as the test
    // and the scoring window write it), its last name with it.
    void recode(Operation *op)
    {
        op->kind = QStringLiteral("recode");
        if (!find(op))
            return;
        QString code = m_scripted ? QStringLiteral("4") : op->code;
        while (code == op->code)
            code = QString::number(pick(1, m_codes));
        op->code = code;
        m_ide->setField(QStringLiteral("Code"), code);
        m_ide->setField(QStringLiteral("LName"), op->token);
        m_answer->setField(QStringLiteral("Code"), code);
        const bool done = m_store->write({Change::claimCode(m_ide), Change::claimCode(m_answer)});
        outcome(op, done, m_ide->failure() != Failure::None ? m_ide->failure() : m_answer->failure());
    }

    void deletion(Operation *op)
    {
        op->kind = QStringLiteral("delete");
        if (!find(op))
            return;
        op->token = m_ide->getField(QStringLiteral("FName"));
        const bool done = m_store->write({Change::remove(m_ide), Change::remove(m_answer)});
        outcome(op, done, m_ide->failure());
    }

    void undeletion(Operation *op)
    {
        op->kind = QStringLiteral("undelete");
        QString error;
        const QList<History::Entry> deleted = m_store->deletedSubjects(20, &error);
        if (deleted.isEmpty()) {
            op->code.clear();
            op->failure = error.isEmpty() ? QStringLiteral("none-deleted") : QStringLiteral("read-failed");
            return;
        }
        const History::Entry &chosen = deleted.at(pick(0, int(deleted.size()) - 1));
        op->code = chosen.code;
        op->deletion = chosen.id;
        const AssessmentStore::BringBack result = m_store->bringBack(chosen.id, &error);
        op->failure = bringBackName(result);
        op->outcome = result == AssessmentStore::BringBack::Done             ? QStringLiteral("done")
                      : result == AssessmentStore::BringBack::OutcomeUnknown ? QStringLiteral("unknown")
                                                                             : QStringLiteral("not-done");
    }

    QString m_name;
    DatabaseSetting m_setting;
    std::mt19937 m_random;
    int m_codes;
    int m_serial = 0;
    bool m_scripted = false;
    std::unique_ptr<AssessmentStore> m_store;
    RecordView *m_ide = nullptr;
    RecordView *m_answer = nullptr;
};

// Qt's warnings (a statement tried on a connection the server had just
// closed) are counted rather than printed: thousands of them would bury the
// test's own output.
int warnings = 0;
void countWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) {
        ++warnings;
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s NAME CONNECTION SEED SECONDS LOG [CODES]\n", argv[0]);
        return 2;
    }
    const QByteArray name = argv[1];
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.constData(), size_t(name.size())) != 0) {
        std::perror("cannot take a host name of its own (root is needed)");
        return 3;
    }
    qInstallMessageHandler(countWarning);
    QCoreApplication app(argc, argv);
    QFile log(QString::fromLocal8Bit(argv[5]));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[5]);
        return 1;
    }
    const bool scripted = argc > 6 && QByteArray(argv[6]) == "--script";
    Workstation workstation(QString::fromLocal8Bit(name), QString::fromLocal8Bit(argv[2]),
                            quint32(QByteArray(argv[3]).toUInt()),
                            argc > 6 && !scripted ? QByteArray(argv[6]).toInt() : 12);
    const qint64 duration = QByteArray(argv[4]).toLongLong() * 1000;
    QElapsedTimer clock;
    clock.start();
    int sequence = 0, unopened = 0;
    while (scripted ? sequence < 6 : clock.elapsed() < duration) {
        Operation op;
        QElapsedTimer took;
        took.start();
        if (!workstation.next(&op, scripted ? sequence : -1)) {
            if (scripted) {
                std::fprintf(stderr, "cannot open the store\n");
                return 1;
            }
            // The server cannot be reached: the operator tries again shortly.
            ++unopened;
            QThread::msleep(100);
            continue;
        }
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                                 .arg(++sequence)
                                 .arg(op.kind, op.code, op.token)
                                 .arg(op.deletion)
                                 .arg(op.outcome, op.failure)
                                 .arg(took.elapsed());
        log.write(line.toUtf8());
        log.flush();
        // After a failure for want of the server the operator reads the
        // message and tries again a moment later, rather than thousands of
        // times a second.
        if (op.outcome != QLatin1String("done")
            && QStringList{"connection-lost", "read-failed", "failed", "outcome-unknown", "closed"}.contains(op.failure))
            QThread::msleep(100);
    }
    if (!scripted)
        std::printf("%s: %d operations, the store could not be opened %d times, %d warnings of Qt's\n",
                    name.constData(), sequence, unopened, warnings);
    return 0;
}
