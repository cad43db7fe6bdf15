// A file written beside its target and put in its place whole: made anew and
// exclusively under a name of its own, with exactly the permissions asked
// for, never through a link, and gone when it is not committed. The export
// and the backup both write through it.
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ExportReaders.h"
#include "FileModes.h"
#include "TestFiles.h"
#include "common/StagedFile.h"

using ExportReaders::filesIn;

class TestStagedFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ::umask(022); }
    void madeAnewWithTheModeAsked_data();
    void madeAnewWithTheModeAsked();
    void notCommittedLeavesTheTarget();
    void linkUnderTheTargetIsReplacedNotFollowed();
    void accessOfTheFileReplaced();
    void othersWriteThroughTheDescriptor();
    void groupTheAccountMayNotGive();
};

void TestStagedFile::madeAnewWithTheModeAsked_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("umask");
    QTest::newRow("owner's, usual umask") << 0600 << 022;
    QTest::newRow("group reads, umask 077") << 0640 << 077;
    QTest::newRow("group writes, umask 022") << 0660 << 022;
    QTest::newRow("set-id bits are never given") << 06640 << 022;
}

// Under a hidden name beside the target, a new file (one link, this
// account's) with exactly the permissions asked for, whatever the umask;
// after commit the target holds what was written, with those permissions,
// and nothing else is left in the folder.
void TestStagedFile::madeAnewWithTheModeAsked()
{
    QFETCH(int, mode);
    QFETCH(int, umask);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("subjects.csv"));
    ::umask(mode_t(umask));
    StagedFile file(target);
    QVERIFY(file.create(StagedFile::Access{mode_t(mode), {}}));
    const QString staged = file.tempPath();
    QCOMPARE(QFileInfo(staged).absolutePath(), QFileInfo(target).absolutePath());
    QVERIFY2(QFileInfo(staged).fileName().startsWith(QStringLiteral(".subjects.csv.")), qPrintable(staged));
    QVERIFY(staged.endsWith(QStringLiteral(".part")));
    const struct stat made = statOf(staged);
    QVERIFY(S_ISREG(made.st_mode));
    QCOMPARE(made.st_nlink, nlink_t(1));
    QCOMPARE(made.st_uid, ::geteuid());
    QCOMPARE(made.st_mode & 07777, mode_t(mode & 0777));
    QVERIFY(file.stillNamed());
    QVERIFY(!QFileInfo::exists(target));

    // A second one beside it has a name of its own.
    StagedFile other(target);
    QVERIFY(other.create(StagedFile::Access{}));
    QVERIFY(other.tempPath() != staged);
    other.discard();

    QVERIFY(file.write(QByteArrayLiteral("code,fname\r\n")));
    QVERIFY(file.commit());
    QVERIFY(file.renamed());
    QCOMPARE(fileBytes(target), QByteArrayLiteral("code,fname\r\n"));
    QCOMPARE(modeOf(target), mode_t(mode & 0777));
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("subjects.csv")});
}

// A file given up (discarded, or dropped before its commit) is removed; the
// target keeps what it held.
void TestStagedFile::notCommittedLeavesTheTarget()
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("today.mdbB"));
    QVERIFY(writeFile(target, "older"));
    {
        StagedFile file(target);
        QVERIFY(file.create(StagedFile::Access{}));
        QVERIFY(file.write(QByteArray(3 << 20, 'x'))); // past the buffer: on the disk already
        QCOMPARE(filesIn(folder.path()).size(), 2);
    }
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("today.mdbB")});
    StagedFile file(target);
    QVERIFY(file.create(StagedFile::Access{}));
    QVERIFY(file.write("new", 3));
    file.discard();
    QVERIFY(!file.commit());
    QCOMPARE(fileBytes(target), QByteArray("older"));
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("today.mdbB")});
}

// A link under the chosen name (to a file elsewhere) is replaced by the new
// file; the file it led to is left as it was.
void TestStagedFile::linkUnderTheTargetIsReplacedNotFollowed()
{
    QTemporaryDir folder, elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("passwd"));
    QVERIFY(writeFile(victim, "root:x:0:0"));
    const QString target = folder.filePath(QStringLiteral("out.sav"));
    QVERIFY(QFile::link(victim, target));
    StagedFile file(target);
    QVERIFY(file.create(StagedFile::Access::of(target, StagedFile::Access{0600, {}})));
    QVERIFY(file.write("data", 4));
    QVERIFY(file.commit());
    QVERIFY(S_ISREG(statOf(target).st_mode));
    QCOMPARE(modeOf(target), mode_t(0600));
    QCOMPARE(fileBytes(target), QByteArray("data"));
    QCOMPARE(fileBytes(victim), QByteArray("root:x:0:0"));
}

// What a new file takes from the one it replaces: the permission bits and the
// group of a regular file, nothing of a link, a folder or a missing file.
void TestStagedFile::accessOfTheFileReplaced()
{
    QTemporaryDir folder;
    const StagedFile::Access otherwise{0600, {}};
    const QString file = folder.filePath(QStringLiteral("shared.xlsx"));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 04664) == 0);
    StagedFile::Access access = StagedFile::Access::of(file, otherwise);
    QCOMPARE(access.mode, mode_t(0664));
    QCOMPARE(access.group, std::optional<gid_t>(statOf(file).st_gid));

    const QString link = folder.filePath(QStringLiteral("link.xlsx"));
    QVERIFY(QFile::link(file, link));
    for (const QString &path : {link, folder.path(), folder.filePath(QStringLiteral("missing.xlsx"))}) {
        access = StagedFile::Access::of(path, otherwise);
        QCOMPARE(access.mode, mode_t(0600));
        QVERIFY(!access.group);
    }
}

// A library that opens the file by a name opens it by the descriptor's:
// whatever is put under the staged name meanwhile (here a link to another
// file, where another account sharing the folder could put one) is not
// written, and stillNamed() tells that the name no longer leads to the file.
void TestStagedFile::othersWriteThroughTheDescriptor()
{
    QTemporaryDir folder, elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "untouched"));
    const QString target = folder.filePath(QStringLiteral("book.xlsx"));
    StagedFile file(target);
    QVERIFY(file.create(StagedFile::Access{}));
    const QString staged = file.tempPath();
    const QString moved = folder.filePath(QStringLiteral("moved"));
    QVERIFY(QFile::rename(staged, moved));
    QVERIFY(QFile::link(victim, staged));
    QVERIFY(!file.stillNamed());

    FILE *other = std::fopen(QFile::encodeName(file.pathForOthers()).constData(), "wb");
    QVERIFY(other);
    QCOMPARE(std::fputs("the workbook", other) >= 0, true);
    QCOMPARE(std::fclose(other), 0);
    QCOMPARE(fileBytes(victim), QByteArray("untouched"));
    QCOMPARE(fileBytes(moved), QByteArray("the workbook"));
}

// An account that may not give the file the group asked for (not one of its
// groups): the file gets none of the group's permissions, so that the group
// the system gave it reads nothing meant for another. Run by the account
// "nobody" in a process of its own.
void TestStagedFile::groupTheAccountMayNotGive()
{
    if (::geteuid() != 0)
        QSKIP("needs a second account, which only root can become");
    const struct passwd *nobody = ::getpwnam("nobody");
    const struct group *users = ::getgrnam("users");
    QVERIFY(nobody && users);
    QTemporaryDir folder;
    QVERIFY(::chown(QFile::encodeName(folder.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    const QString target = folder.filePath(QStringLiteral("backup.mdbB"));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        int status = 1;
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0) {
            StagedFile file(target);
            if (file.create(StagedFile::Access{0640, users->gr_gid}) && file.write("x", 1) && file.commit())
                status = 0;
        }
        ::_exit(status);
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    const struct stat made = statOf(target);
    QCOMPARE(made.st_uid, nobody->pw_uid);
    QCOMPARE(made.st_gid, nobody->pw_gid);
    QCOMPARE(made.st_mode & 07777, mode_t(0600));
}

QTEST_GUILESS_MAIN(TestStagedFile)
#include "tst_staged_file.moc"
