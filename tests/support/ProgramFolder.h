#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder for one test: the initial database and the skin
// files as the build lays them out, and an empty Back folder. While it lives
// it is the working folder.
class ProgramFolder
{
public:
    enum Contents { WithDatabase, WithoutDatabase };
    explicit ProgramFolder(Contents contents = WithDatabase);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    bool isValid() const;
    QString path() const;
    QString file(const QString &name) const;
    QString databasePath() const { return file(QStringLiteral("DGBH.skn")); }

    // The program folder the build made (the initial database and skins).
    static QString builtProgramFolder();

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_ok = false;
};
