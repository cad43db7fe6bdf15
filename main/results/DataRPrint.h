#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

// What the result report shows of a scored subject, copied from the scoring
// window's boxes as they stand.
struct ReportValues
{
    QString clinicName;
    QString firstName;
    QString lastName;
    QString age;
    QString education;
    QString date;
    QString clinicAddress;
    QString body;
    QString social;
    QString anxiety;
    QString depression;
    QString kol;
    QString flag; // the flag's notice, empty when the answers do not raise it
};

// The result report: a banded page whose only section with content is the
// detail section, 6810 x 9512 twips, printed once per row of its data source
// (the scoring window's answer view, which holds the selected subject's one
// row). Its labels, lines and page picture are laid out in twips; the report
// paints itself at any scale, on the screen, a printer or a PDF file, with
// its text as text.
class DataRPrint
{
public:
    static constexpr int Width = 6810;
    // Section heights: only the detail section (Section1) has any.
    static constexpr int Section4Height = 0; // report header
    static constexpr int Section2Height = 0; // page header
    static constexpr int Section1Height = 9512; // detail
    static constexpr int Section3Height = 0; // page footer
    static constexpr int Section5Height = 0; // report footer

    struct Label
    {
        QString name;
        QString text;
        QRect twips;
        Qt::Alignment alignment;
        QString family;
        double pointSize = 9.75;
        bool bold = true;
        bool wordWrap = false;
        QColor colour = Qt::black;
        bool framed = false; // drawn in a box of its colour
    };

    explicit DataRPrint(const ReportValues &values, int dataRows = 1);

    const QList<Label> &labels() const { return m_labels; }
    const Label *label(const QString &name) const;
    // The ruling of the two tables, in twips.
    static QList<QLine> lines();
    // The page picture's place (Image3).
    static QRect pictureTwips() { return {0, 0, Width, 9510}; }

    // One page per row of the data source.
    int pageCount() const { return m_rows; }

    // Paints the detail section, one unit a twip, its top-left corner at the
    // painter's origin.
    void paintSection(QPainter &painter) const;
    // Paints one page: the detail section at its size on paper, or smaller
    // where the page is too small, across the page's middle and at its top.
    void paintPage(QPainter &painter, const QRectF &page) const;

    // The author's credit line at the foot of the page.
    static QString creditText();

private:
    QList<Label> m_labels;
    QImage m_picture;
    int m_rows;
};

// The report window: the report as it will be printed, from which the
// operator prints it on the default printer or saves it as a PDF file.
class ReportPreview : public QWidget
{
    Q_OBJECT
public:
    // proposedPdfName: the file name offered when saving as PDF.
    ReportPreview(const ReportValues &values, int dataRows, const QString &proposedPdfName);
    ~ReportPreview() override;

    const DataRPrint &report() const { return m_report; }

    // The window's title.
    static QString title();

private:
    void print();
    void saveAsPdf();

    DataRPrint m_report;
    QString m_pdfName;
    QPrinter *m_previewPrinter;
    QPrintPreviewWidget *m_view = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdPdf = nullptr;
    QPushButton *cmdClose = nullptr;
};
