// SPSS files on Windows: none. ReadStat, the library that writes them on
// Linux, reads and writes its texts through iconv, which neither MinGW-w64's
// C library nor any of Debian's packages for MinGW provides; without it
// ReadStat does not build for Windows from Debian's sources. A .sav file asked
// for is refused with this message before anything is written, and the
// operator chooses CSV or Excel, which both carry the same columns.
#include "export/TableWriter.h"

namespace Export {

namespace {

class SpssUnavailable : public TableWriter
{
public:
    bool begin(const SubjectTable &, qint64, const QList<qint64> &) override
    {
        return libraryFailed(QStringLiteral(
            "نسخه ويندوز نرم افزار فايل SPSS (sav) نمي سازد؛ فايل CSV يا Excel (xlsx) را انتخاب کنيد"));
    }
    bool writeRow(const QList<Cell> &) override { return false; }
    bool finish() override { return false; }
};

} // namespace

std::unique_ptr<TableWriter> makeSavWriter(StagedFile &)
{
    return std::make_unique<SpssUnavailable>();
}

} // namespace Export
