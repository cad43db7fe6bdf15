#include "export/TableWriter.h"

#include <cerrno>
#include <cstdio>

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace Export {

namespace {

// Excel through libxlsxwriter in its constant-memory mode: each row goes to
// a temporary file as soon as the next begins, so memory stays the same
// however many rows there are. The sheet reads right to left, its header
// row is bold and frozen, numbers are numbers and the Gregorian date is a
// date shown as yyyy-mm-dd. Text is never a formula in this format.
//
// The library's own temporary file is made in the target's folder (and
// removed at once, open), so that it takes space on the disk the operator
// chose, not elsewhere. The worksheet's internals used here (its rows'
// temporary file) are those of the library's releases that
// core/CMakeLists.txt accepts, which it checks when the build is configured.
// The library opens its files by narrow names, through the C library. The
// Windows programs run with UTF-8 as their code page (their manifest), so
// that a folder with Persian letters is reached there by its UTF-8 name.
QByteArray libraryName(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

class XlsxWriter : public TableWriter
{
public:
    // The rows a sheet holds, the header row included.
    static constexpr qint64 MaxRows = 1048576;
    // The longest text a cell holds, in bytes.
    static constexpr qsizetype MaxText = 32767;

    explicit XlsxWriter(StagedFile &file)
        : m_file(file)
    {
    }

    ~XlsxWriter() override { abandon(); }

    bool begin(const SubjectTable &table, qint64 rows, const QList<qint64> &) override
    {
        // The library writes the staged file through its descriptor's name,
        // never by its name in the folder (which another account sharing the
        // folder could have replaced meanwhile).
        if (!m_file.flush())
            return false;
        m_folder = libraryName(QFileInfo(m_file.tempPath()).absolutePath());
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_folder.data();
        // A sheet of many rows may pass the 4 GiB of a plain zip member.
        options.use_zip64 = rows > 200000 ? LXW_TRUE : LXW_FALSE;
        errno = 0;
        m_book = workbook_new_opt(libraryName(m_file.pathForOthers()).constData(), &options);
        if (m_book)
            m_sheet = workbook_add_worksheet(m_book, nullptr);
        if (!m_book || !m_sheet)
            return systemFailed(QStringLiteral("the workbook could not be started"));
        worksheet_right_to_left(m_sheet);
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_dateFormat = workbook_add_format(m_book);
        format_set_num_format(m_dateFormat, "yyyy-mm-dd");

        const QList<Column> &columns = table.columns();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const Column &column = columns.at(c);
            double width = 6;
            if (column.kind == Kind::Text)
                width = column.name == QLatin1String("fname") || column.name == QLatin1String("lname")
                                || column.name == QLatin1String("education")
                            ? 18
                            : 11;
            else if (column.kind == Kind::Date)
                width = 12;
            else if (column.item == 0)
                width = 10;
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
            if (!check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), column.name.toUtf8().constData(), m_bold)))
                return false;
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        return true;
    }

    bool writeRow(const QList<Cell> &cells) override
    {
        if (++m_row >= MaxRows)
            return changed();
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const Cell &cell = cells.at(c);
            const lxw_col_t col = lxw_col_t(c);
            lxw_error error = LXW_NO_ERROR;
            switch (cell.type) {
            case Cell::Empty:
                break;
            case Cell::Number:
                error = worksheet_write_number(m_sheet, m_row, col, double(cell.number), nullptr);
                break;
            case Cell::Date: {
                lxw_datetime date = {cell.date.year(), cell.date.month(), cell.date.day(), 0, 0, 0.0};
                error = worksheet_write_datetime(m_sheet, m_row, col, &date, m_dateFormat);
                break;
            }
            case Cell::Text:
                error = worksheet_write_string(m_sheet, m_row, col, sheetText(cell.text).constData(), nullptr);
                break;
            }
            if (!check(error))
                return false;
        }
        return true;
    }

    bool finish() override
    {
        // The library does not look at its writes into its temporary file;
        // a disk that filled up under them shows here.
        if (FILE *rows = m_sheet->optimize_tmpfile) {
            errno = 0;
            if (std::fflush(rows) != 0 || std::ferror(rows))
                return systemFailed(QStringLiteral("the rows could not be written"));
        }
        errno = 0;
        const lxw_error error = workbook_close(m_book); // frees the workbook, whatever the outcome
        const int systemError = errno;
        m_book = nullptr;
        m_sheet = nullptr;
        if (error == LXW_NO_ERROR)
            return true;
        if (systemError)
            return m_file.noteFailure(systemError);
        return libraryFailed(QString::fromUtf8(lxw_strerror(error)));
    }

private:
    // Text as a cell holds it, cut at the sheet's limit. (The library writes
    // control characters, which XML cannot carry, in the sheet's own escape
    // _xHHHH_, which Excel reads back as the character.)
    static QByteArray sheetText(const QString &text) { return utf8Within(text, MaxText); }

    bool check(lxw_error error)
    {
        if (error == LXW_NO_ERROR)
            return true;
        return libraryFailed(QString::fromUtf8(lxw_strerror(error)));
    }

    bool systemFailed(const QString &what)
    {
        if (errno)
            return m_file.noteFailure(errno);
        return libraryFailed(what);
    }

    // Frees an unfinished workbook without writing it: its row file is
    // closed here, since freeing the workbook leaves it open.
    void abandon()
    {
        if (!m_book)
            return;
        if (m_sheet && m_sheet->optimize_tmpfile) {
            std::fclose(m_sheet->optimize_tmpfile);
            m_sheet->optimize_tmpfile = nullptr;
            m_sheet->file = nullptr;
        }
        lxw_workbook_free(m_book);
        m_book = nullptr;
        m_sheet = nullptr;
    }

    StagedFile &m_file;
    QByteArray m_folder;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_dateFormat = nullptr;
    lxw_row_t m_row = 0;
};

} // namespace

std::unique_ptr<TableWriter> makeXlsxWriter(StagedFile &file)
{
    return std::make_unique<XlsxWriter>(file);
}

qint64 excelRowLimit()
{
    return XlsxWriter::MaxRows - 1;
}

} // namespace Export
