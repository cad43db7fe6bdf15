/*
 * Exports the subjects of the assessment database into one table file. exportSubjects() picks the
 * format, opens the store, reads the question texts and the flag rule, and fixes the span of
 * subjects to write. It then makes a StagedFile and streams rows into it page by page through the
 * format's TableWriter, committing only at the end. Every early return leaves the StagedFile to
 * discard itself, so an existing target is untouched. The Result keeps an outcome and a detail,
 * which message() and englishMessage() turn into text.
 */
#include "export/Exporter.h"

#include <memory>

#include <QFileInfo>

#include "export/ExportText.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"
#include "store/SubjectReader.h"

namespace Export {

// The writers of each format are made elsewhere; only their factories are named here.
std::unique_ptr<TableWriter> makeCsvWriter(StagedFile &file);
std::unique_ptr<TableWriter> makeXlsxWriter(StagedFile &file);
std::unique_ptr<TableWriter> makeSavWriter(StagedFile &file);
qint64 excelRowLimit();

std::unique_ptr<TableWriter> TableWriter::create(Format format, StagedFile &file)
{
    switch (format) {
    case Format::Csv:
        return makeCsvWriter(file);
    case Format::Excel:
        return makeXlsxWriter(file);
    case Format::Spss:
        return makeSavWriter(file);
    }
    // Reached only for a Format value outside the three cases.
    return nullptr;
}

std::optional<Format> formatOf(const QString &path)
{
    // The suffix is lowercased first, so "Out.CSV" gives Csv. A name with no suffix, or with any
    // other one, gives no format (UnknownType).
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    if (suffix == QLatin1String("xlsx"))
        return Format::Excel;
    if (suffix == QLatin1String("sav"))
        return Format::Spss;
    return std::nullopt;
}

namespace {

Result outcome(const Request &request, Result::Outcome what, const QString &detail = QString())
{
    Result result;
    result.outcome = what;
    // Made absolute so that every message names the file in full, even when the request gave a
    // relative name.
    result.target = QFileInfo(request.target).absoluteFilePath();
    result.detail = detail;
    return result;
}

// The outcome of a failed write, from what the file and the writer kept.
Result writeFailure(const Request &request, const StagedFile &file, const TableWriter *writer)
{
    // A change reported by the writer wins over any problem the file kept, so the user is told to
    // run the export again.
    if (writer && writer->changedMeanwhile())
        return outcome(request, Result::ChangedMeanwhile);
    switch (file.problem()) {
    case StagedFile::Problem::Refused:
        return outcome(request, Result::FolderRefused, file.reason());
    case StagedFile::Problem::NoFolder:
        return outcome(request, Result::NoFolder, file.reason());
    case StagedFile::Problem::DiskFull:
        return outcome(request, Result::DiskFull, file.reason());
    case StagedFile::Problem::Other:
        return outcome(request, Result::WriteFailed, file.reason());
    case StagedFile::Problem::None:
        break;
    }
    // No system failure was kept, so the writer itself failed, and its library's words (if any)
    // become the detail.
    return outcome(request, Result::WriteFailed, writer ? writer->libraryError() : QString());
}

// The 28 questions, item n at index n - 1 (empty texts for a number the
// table lacks).
bool readQuestions(AssessmentStore &store, std::array<QuestionRecord, ItemCount> &questions, QString &error)
{
    RecordView *view = store.open(QStringLiteral("QUS"));
    // One filter per item on the same view, so 28 lookups; the first failure stops the read with
    // the view's error.
    for (int item = 1; item <= ItemCount; ++item) {
        view->setFilter(QStringLiteral("code"), QString::number(item));
        if (view->failed()) {
            error = view->lastError();
            return false;
        }
        questions[item - 1] = QuestionRecord::read(*view);
    }
    return true;
}

// The clinic's flag setting, from the settings row.
bool readFlagRule(AssessmentStore &store, FlagRule &rule, QString &error)
{
    RecordView *settings = store.open(QStringLiteral("Theme"));
    if (settings->failed()) {
        error = settings->lastError();
        return false;
    }
    rule = FlagRule::fromSetting(settings->getField(QStringLiteral("Flag")));
    return true;
}

} // namespace

Result exportSubjects(const Request &request)
{
    // A format given in the request wins over the name's suffix, so a file can be written under
    // any name.
    const std::optional<Format> format = request.format ? request.format : formatOf(request.target);
    if (!format)
        return outcome(request, Result::UnknownType);

    std::unique_ptr<AssessmentStore> opened =
        request.database.isEmpty() ? std::make_unique<AssessmentStore>() : std::make_unique<AssessmentStore>(request.database);
    AssessmentStore &store = *opened;
    if (!store.isOpen())
        return outcome(request, Result::DatabaseFailed, store.errorText());
    std::array<QuestionRecord, ItemCount> questions;
    QString error;
    if (!readQuestions(store, questions, error))
        return outcome(request, Result::DatabaseFailed, error);
    FlagRule flag;
    // A flag rule in the request replaces the clinic's setting, which is then not read at all.
    if (request.flag)
        flag = *request.flag;
    else if (!readFlagRule(store, flag, error))
        return outcome(request, Result::DatabaseFailed, error);
    RecordView *subjects = store.open(QStringLiteral("IDE"));
    // Either the search filter or a plain refresh loads the subjects before their span is taken.
    if (request.search)
        subjects->setFilter(request.search->first, request.search->second);
    else
        subjects->refresh();
    if (subjects->failed())
        return outcome(request, Result::DatabaseFailed, subjects->lastError());

    // From here on, every return destroys this object, which removes the staged file that create()
    // may have made.
    StagedFile file(request.target);
    std::unique_ptr<TableWriter> writer = TableWriter::create(*format, file);
    // The subjects as they are now: those added later are left out.
    SubjectReader reader(subjects);
    // span.count and span.lastKey fix which subjects are written; span.longest is gathered only
    // when the writer's needsLengths() asks for it.
    const SubjectReader::Span span = reader.span(writer->needsLengths());
    if (subjects->failed())
        return outcome(request, Result::DatabaseFailed, subjects->lastError());
    // Checked before the file is created, so nothing is staged for a sheet that could not hold the
    // rows.
    if (*format == Format::Excel && span.count > excelRowLimit())
        return outcome(request, Result::TooManyForExcel, QString::number(span.count));

    const SubjectTable table(questions, flag);
    // The owner's alone, unless it replaces a file: then as that one was.
    const StagedFile::Access access = StagedFile::Access::of(file.target(), StagedFile::Access{0600, {}});
    // create() comes first because begin() already writes the header. A failure of either one is
    // reported from what the file and the writer kept.
    if (!file.create(access) || !writer->begin(table, span.count, span.longest))
        return writeFailure(request, file, writer.get());

    // Reported once before any row, so the caller sees the total and can cancel before reading
    // starts.
    Progress progress{0, span.count, 0};
    if (request.progress && !request.progress(progress))
        return outcome(request, Result::Cancelled);
    QList<Cell> cells;
    qint64 after = 0;
    // Each page starts after the last key of the page before and stops at span.lastKey, so
    // subjects with later keys stay out.
    while (after < span.lastKey) {
        const QList<SubjectAnswers> page =
            reader.read(after, span.lastKey, qMax(1, request.pageRows));
        if (subjects->failed())
            return outcome(request, Result::DatabaseFailed, subjects->lastError());
        // An empty page ends the loop even before lastKey, so it cannot spin when no rows remain.
        if (page.isEmpty())
            break;
        for (const SubjectAnswers &row : page) {
            // fill() returns false for an age that is no whole number; the row is still written,
            // and the age is only counted.
            if (!table.fill(row, cells))
                ++progress.agesNotWhole;
            if (!writer->writeRow(cells))
                return writeFailure(request, file, writer.get());
        }
        progress.done += page.size();
        // The total grows when more rows arrive than were counted at the start. For example, with
        // a count of 100 and 105 rows done, the total becomes 105, so done never exceeds total.
        progress.total = qMax(progress.done, span.count);
        after = page.last().key;
        if (request.progress && !request.progress(progress))
            return outcome(request, Result::Cancelled);
    }
    // finish() runs before commit(), so a format's closing data is in the file before the file
    // takes the target's name.
    if (!writer->finish() || !file.commit())
        return writeFailure(request, file, writer.get());
    Result result = outcome(request, Result::Done);
    result.format = format;
    result.rows = progress.done;
    result.agesNotWhole = progress.agesNotWhole;
    return result;
}

QString Result::message() const
{
    QString text;
    // Only DatabaseFailed and WriteFailed break out of the switch to add the detail; every other
    // outcome returns its text alone.
    switch (outcome) {
    case Done:
        if (agesNotWhole == 0)
            return ExportText::Done(rows);
        // The ages note depends on the format: SPSS leaves those ages missing, while CSV and Excel
        // hold the stored text.
        return ExportText::Done(rows) + u'\n'
               + (format == Format::Spss ? ExportText::AgesMissing(agesNotWhole) : ExportText::AgesAsText(agesNotWhole));
    case Cancelled:
        return ExportText::Cancelled();
    case UnknownType:
        return ExportText::UnknownType();
    case DatabaseFailed:
        text = ExportText::DatabaseFailed();
        break;
    case FolderRefused:
        return ExportText::FolderRefused();
    case NoFolder:
        return ExportText::NoFolder();
    case DiskFull:
        return ExportText::DiskFull();
    case WriteFailed:
        text = ExportText::WriteFailed();
        break;
    case TooManyForExcel:
        return ExportText::TooManyForExcel();
    case ChangedMeanwhile:
        return ExportText::ChangedMeanwhile();
    }
    // The engine's or library's own words, for whoever can read them.
    return detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail;
}

QString Result::englishMessage() const
{
    // Appended to every failed outcome except UnknownType.
    const QString nothing = QStringLiteral(" No file was written; a file already under that name was left as it was.");
    // An empty detail adds nothing; otherwise the detail follows in parentheses after a blank, as
    // in "was refused (reason)."
    const QString because = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    const QString folder = QFileInfo(target).absolutePath();
    switch (outcome) {
    case Done: {
        const QString done = QStringLiteral("Exported %1 subjects to %2.").arg(rows).arg(target);
        if (agesNotWhole == 0)
            return done;
        return done
               + QStringLiteral("\n%1 of them have an age that is not a whole number; %2.")
                     .arg(agesNotWhole)
                     .arg(format == Format::Spss ? QStringLiteral("those ages are missing in the file")
                                                 : QStringLiteral("the file has those ages as the text stored"));
    }
    case Cancelled:
        return QStringLiteral("The export was cancelled.") + nothing;
    case UnknownType:
        return QStringLiteral("%1: unknown file type; the name must end in .csv, .xlsx or .sav.").arg(target);
    case DatabaseFailed:
        return QStringLiteral("The subjects could not be read from the database%1.").arg(because) + nothing;
    case FolderRefused:
        return QStringLiteral("Writing into the folder %1 was refused%2.").arg(folder, because) + nothing;
    case NoFolder:
        return QStringLiteral("The folder %1 does not exist.").arg(folder) + nothing;
    case DiskFull:
        return QStringLiteral("The disk of %1 is full%2.").arg(folder, because) + nothing;
    case WriteFailed:
        return QStringLiteral("%1 could not be written%2.").arg(target, because) + nothing;
    case TooManyForExcel:
        // Here the detail is the subject count that exportSubjects() passed with TooManyForExcel.
        return QStringLiteral("An Excel sheet holds at most %1 subjects and there are %2; export to .csv or .sav "
                              "instead.")
                   .arg(excelRowLimit())
                   .arg(detail)
               + nothing;
    case ChangedMeanwhile:
        return QStringLiteral("The subjects were changed while the export ran; run it again.") + nothing;
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

} // namespace Export
