#include "export/TableWriter.h"

namespace Export {

namespace {

// CSV as RFC 4180 writes it: UTF-8 with a byte-order mark (so that
// spreadsheets take it as UTF-8), records ended by CR LF, a field in double
// quotes when it holds a comma, a quote or a line break, quotes doubled.
//
// A spreadsheet reads a field that begins with = + - @ (or a tab or a
// carriage return) as a formula; such text gets an apostrophe in front, which
// the spreadsheet shows as text and never runs.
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
                m_line += QByteArray::number(cell.number);
                break;
            case Cell::Date:
                m_line += cell.date.toString(Qt::ISODate).toLatin1();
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
    void appendText(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        const bool inert = !bytes.isEmpty() && QByteArrayView("=+-@\t\r").contains(bytes.front());
        const bool quoted = bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
        if (quoted)
            m_line += '"';
        if (inert)
            m_line += '\'';
        if (bytes.contains('"')) {
            QByteArray doubled = bytes;
            m_line += doubled.replace("\"", "\"\"");
        } else {
            m_line += bytes;
        }
        if (quoted)
            m_line += '"';
    }

    StagedFile &m_file;
    QByteArray m_line;
};

} // namespace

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
