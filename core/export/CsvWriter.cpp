#include "export/TableWriter.h"

#include <cstdio>

#include <QStringEncoder>

namespace Export {

namespace {

// CSV as RFC 4180 writes it: UTF-8 with a byte-order mark (so that
// spreadsheets take it as UTF-8), records ended by CR LF, a field in double
// quotes when it holds a comma, a quote or a line break, quotes doubled.
//
// A spreadsheet reads a field that begins with = + - @ (or a tab or a
// carriage return) as a formula; such text gets an apostrophe in front, which
// the spreadsheet shows as text and never runs (runsAsFormula()). A plain
// signed number ("-5", "+98 21 5555") runs nothing and is written as it is.
class CsvWriter : public TableWriter
{
public:
    explicit CsvWriter(StagedFile &file)
        : m_file(file)
    {
    }

    bool begin(const SubjectTable &table, qint64, const QList<qint64> &) override
    {
        m_line = QByteArray("\xEF\xBB\xBF");
        const QList<Column> &columns = table.columns();
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                m_line += ',';
            appendText(columns.at(i).name);
        }
        m_line += "\r\n";
        return m_file.write(m_line);
    }

    bool writeRow(const QList<Cell> &cells) override
    {
        m_line.clear();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i)
                m_line += ',';
            const Cell &cell = cells.at(i);
            switch (cell.type) {
            case Cell::Empty:
                break;
            case Cell::Number:
                if (cell.number >= 0 && cell.number <= 9)
                    m_line += char('0' + cell.number); // most cells: an answer
                else
                    m_line += QByteArray::number(cell.number);
                break;
            case Cell::Date:
                appendDate(cell.date);
                break;
            case Cell::Text:
                appendText(cell.text);
                break;
            }
        }
        m_line += "\r\n";
        return m_file.write(m_line);
    }

    bool finish() override { return true; }

private:
    // yyyy-mm-dd, as ISO 8601 writes a date.
    void appendDate(const QDate &date)
    {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
        m_line.append(text, length);
    }

    void appendText(const QString &text)
    {
        if (text.isEmpty())
            return;
        const bool inert = runsAsFormula(text);
        bool quoted = false, quotes = false;
        for (QChar c : text) {
            if (c == u'"')
                quotes = true;
            else if (c == u',' || c == u'\n' || c == u'\r')
                quoted = true;
        }
        quoted = quoted || quotes;
        if (quoted)
            m_line += '"';
        if (inert)
            m_line += '\'';
        // Encoded straight into the line, without a text of its own.
        const qsizetype at = m_line.size();
        m_line.resize(at + m_encoder.requiredSpace(text.size()));
        char *end = m_encoder.appendToBuffer(m_line.data() + at, text);
        m_line.truncate(end - m_line.constData());
        if (quotes) {
            QByteArray doubled = m_line.mid(at);
            m_line.truncate(at);
            m_line += doubled.replace("\"", "\"\"");
        }
        if (quoted)
            m_line += '"';
    }

    StagedFile &m_file;
    QByteArray m_line;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

} // namespace

bool runsAsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r')
        return true;
    if (first != u'+' && first != u'-')
        return false;
    // A plain signed number, which a spreadsheet reads as a number (or as
    // text) and runs nothing: digits 0-9 after the sign, in groups that
    // single blanks, commas or points part ("-5", "+98 21 5555", "-2.5").
    const QStringView rest = text.mid(1);
    bool digit = false; // the last character was a digit
    for (QChar c : rest) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (digit && (c == u' ' || c == u',' || c == u'.'))
            digit = false;
        else
            return true;
    }
    return !digit;
}

std::unique_ptr<TableWriter> makeCsvWriter(StagedFile &file)
{
    return std::make_unique<CsvWriter>(file);
}

QByteArray utf8Within(const QString &text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

} // namespace Export
