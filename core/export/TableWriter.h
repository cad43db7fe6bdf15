#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "common/StagedFile.h"
#include "export/SubjectTable.h"

namespace Export {

enum class Format { Csv, Excel, Spss };

// The writer of one file format. It writes into a staged file (which the
// exporter creates before and commits after): begin(), then writeRow() for
// every row, then finish() when the file is whole. A failure of the disk is
// kept by the staged file (its problem()); a writer's own failures are
// given by changedMeanwhile() and libraryError().
class TableWriter
{
public:
    virtual ~TableWriter() = default;

    // The header, with the number of rows that will follow and the longest
    // stored text of each IDE field in UTF-8 bytes (only the SPSS writer
    // needs them: its strings have widths fixed in the header).
    virtual bool begin(const SubjectTable &table, qint64 rows, const QList<qint64> &longest) = 0;
    virtual bool writeRow(const QList<Cell> &cells) = 0;
    virtual bool finish() = 0;

    // The rows or their texts did not match what begin() was told: the
    // subjects were changed while the export ran.
    bool changedMeanwhile() const { return m_changed; }
    // A refusal of the format's library that is no failure of the disk.
    QString libraryError() const { return m_libraryError; }

    // Whether the writer needs the longest texts of the fields.
    virtual bool needsLengths() const { return false; }

    static std::unique_ptr<TableWriter> create(Format format, StagedFile &file);

protected:
    bool changed()
    {
        m_changed = true;
        return false;
    }
    bool libraryFailed(const QString &text)
    {
        if (m_libraryError.isEmpty())
            m_libraryError = text;
        return false;
    }

private:
    bool m_changed = false;
    QString m_libraryError;
};

// The UTF-8 bytes of a text cut to at most `limit` bytes without splitting
// a character.
QByteArray utf8Within(const QString &text, qsizetype limit);

// Whether a spreadsheet that opens a CSV file would take the text of a field
// for a formula and run it: text beginning with = or @, a tab or a carriage
// return, and text beginning with + or - that is not a plain signed number
// (the sign, then digits 0-9 in groups parted by single blanks, commas
// or points). The CSV writer puts an apostrophe in front of such text.
bool runsAsFormula(QStringView text);

} // namespace Export
