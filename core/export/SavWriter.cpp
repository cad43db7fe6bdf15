#include "export/TableWriter.h"

#include <algorithm>
#include <cerrno>

#include <QDate>

#include <readstat.h>

namespace Export {

namespace {

// SPSS through ReadStat: a compressed .sav file in UTF-8. Each variable has
// its short ASCII name and its Persian title as label; the answer columns
// carry their question's own four option texts as value labels of 0 ... 3.
// Numbers are numeric variables, the Gregorian date a date variable, and
// texts string variables.
//
// A .sav file states its number of rows and the width of each string
// variable before the rows. The rows are counted before the export; a
// string variable is as wide as the longest stored text of its field in
// UTF-8 bytes (a Persian letter takes two). When the rows read then differ
// from those counted, or a text is longer, the subjects were changed
// meanwhile and the file is not finished.
class SavWriter : public TableWriter
{
public:
    // The widest string variable, and the longest labels, in bytes.
    static constexpr qsizetype MaxWidth = 32767;
    static constexpr qsizetype MaxVariableLabel = 256;
    static constexpr qsizetype MaxValueLabel = 120;

    explicit SavWriter(StagedFile &file)
        : m_file(file)
    {
    }

    ~SavWriter() override
    {
        if (m_writer)
            readstat_writer_free(m_writer);
    }

    bool needsLengths() const override { return true; }

    bool begin(const SubjectTable &table, qint64 rows, const QList<qint64> &longest) override
    {
        m_writer = readstat_writer_init();
        if (!m_writer)
            return libraryFailed(QStringLiteral("out of memory"));
        readstat_set_data_writer(m_writer, &SavWriter::writeBytes);
        readstat_writer_set_compression(m_writer, READSTAT_COMPRESS_ROWS);

        const QList<Column> &columns = table.columns();
        for (const Column &column : columns) {
            readstat_variable_t *variable = nullptr;
            const QByteArray name = column.name.toLatin1();
            qsizetype width = 0;
            if (column.kind == Kind::Text) {
                const qint64 bytes = column.subjectField >= 0 ? longest.value(column.subjectField) : 0;
                width = std::clamp<qint64>(bytes, 1, MaxWidth);
                variable = readstat_add_variable(m_writer, name.constData(), READSTAT_TYPE_STRING, size_t(width));
                readstat_variable_set_measure(variable, READSTAT_MEASURE_NOMINAL);
                readstat_variable_set_alignment(variable, READSTAT_ALIGNMENT_RIGHT);
            } else {
                variable = readstat_add_variable(m_writer, name.constData(), READSTAT_TYPE_DOUBLE, 0);
                if (column.kind == Kind::Date) {
                    readstat_variable_set_format(variable, "SDATE10");
                    readstat_variable_set_measure(variable, READSTAT_MEASURE_SCALE);
                    readstat_variable_set_display_width(variable, 10);
                } else {
                    readstat_variable_set_format(variable, column.item ? "F1.0" : "F8.0");
                    readstat_variable_set_measure(variable, column.item ? READSTAT_MEASURE_ORDINAL
                                                                        : READSTAT_MEASURE_SCALE);
                    readstat_variable_set_display_width(variable, column.item ? 4 : 8);
                }
            }
            readstat_variable_set_label(variable, utf8Within(column.title, MaxVariableLabel).constData());
            if (column.item) {
                const QuestionRecord &question = table.questions()[column.item - 1];
                const QString options[] = {question.p1, question.p2, question.p3, question.p4};
                readstat_label_set_t *labels =
                    readstat_add_label_set(m_writer, READSTAT_TYPE_DOUBLE, name.constData());
                for (int value = 0; value < 4; ++value)
                    if (!options[value].isEmpty())
                        readstat_label_double_value(labels, value,
                                                    utf8Within(options[value].simplified(), MaxValueLabel).constData());
                readstat_variable_set_label_set(variable, labels);
            }
            m_variables << Variable{variable, width};
        }
        return check(readstat_begin_writing_sav(m_writer, this, long(rows)));
    }

    bool writeRow(const QList<Cell> &cells) override
    {
        if (!check(readstat_begin_row(m_writer)))
            return false;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const Cell &cell = cells.at(c);
            const Variable &v = m_variables.at(c);
            readstat_error_t error = READSTAT_OK;
            if (v.width > 0) { // a string variable
                QByteArray text = cell.type == Cell::Text ? cell.text.toUtf8() : QByteArray();
                if (text.size() > v.width) {
                    // Only a text longer than the widest variable holds is
                    // cut; any other was longer than its field's longest
                    // when the export began.
                    if (v.width < MaxWidth)
                        return changed();
                    text = utf8Within(cell.text, MaxWidth);
                }
                error = readstat_insert_string_value(m_writer, v.variable, text.constData());
            } else if (cell.type == Cell::Number) {
                error = readstat_insert_double_value(m_writer, v.variable, double(cell.number));
            } else if (cell.type == Cell::Date) {
                // Seconds since the start of the Gregorian calendar, 14 October 1582.
                const double seconds = double(QDate(1582, 10, 14).daysTo(cell.date)) * 86400.0;
                error = readstat_insert_double_value(m_writer, v.variable, seconds);
            } else {
                // Empty, or a text where a number belongs (an age that is no
                // number): missing.
                error = readstat_insert_missing_value(m_writer, v.variable);
            }
            if (!check(error))
                return false;
        }
        return check(readstat_end_row(m_writer));
    }

    bool finish() override
    {
        const readstat_error_t error = readstat_end_writing(m_writer);
        if (error == READSTAT_ERROR_ROW_COUNT_MISMATCH)
            return changed();
        return check(error);
    }

private:
    struct Variable
    {
        readstat_variable_t *variable = nullptr;
        qsizetype width = 0; // bytes of a string variable, 0 for a number
    };

    static ssize_t writeBytes(const void *data, size_t size, void *context)
    {
        auto *self = static_cast<SavWriter *>(context);
        return self->m_file.write(static_cast<const char *>(data), qsizetype(size)) ? ssize_t(size) : -1;
    }

    bool check(readstat_error_t error)
    {
        if (error == READSTAT_OK)
            return true;
        if (m_file.problem() != StagedFile::Problem::None)
            return false; // the disk's failure, kept by the file
        return libraryFailed(QString::fromUtf8(readstat_error_message(error)));
    }

    StagedFile &m_file;
    readstat_writer_t *m_writer = nullptr;
    QList<Variable> m_variables;
};

} // namespace

std::unique_ptr<TableWriter> makeSavWriter(StagedFile &file)
{
    return std::make_unique<SavWriter>(file);
}

} // namespace Export
