#pragma once

#include <array>

#include <QColor>
#include <QRect>
#include <QWidget>

#include "store/AssessmentStore.h"

class QLabel;
class QPainter;
class QPushButton;
class QFrame;
class RecordView;
class ShapeControl;

// The values the chart shows, copied from the scoring window's boxes as they
// stand (edits not yet saved included).
struct ChartValues
{
    QString body;       // items 1-7
    QString social;     // items 8-14, the anxiety and insomnia row
    QString anxiety;    // items 15-21, the social function row
    QString depression; // items 22-28
    QString kol;
    QString code;
    QString name; // first name, a blank, last name
    QString age;
    QString maritalStatus;
    QString gender;
    QString education;
    QString group;
    QString date;
    QString flag; // the flag's notice, empty when the answers do not raise it
};

// The profile chart: the clinic's name, the subject's details, and a bar for
// each scale and for the total over the four severity bands, as one printable
// page. The scoring window opens it and fills it; closing it shows the
// scoring window again.
class Frm3 : public QWidget
{
    Q_OBJECT
public:
    // The zero line and the right border of every bar row; a full bar runs
    // from BarLeft to the border's far side.
    static constexpr int ZeroLine = 4065;
    static constexpr int BarLeft = 4080;
    static constexpr int FullBar = 6300;

    Frm3();
    ~Frm3() override;

    // Fills the labels, draws the bars from them, and shows the window in
    // front.
    void open(const ChartValues &values);
    // Fills the labels and draws the bars, leaving the window where it is.
    void setValues(const ChartValues &values);

    // Sets each bar's length from its score label (rows 0-3 scales, 4 the total).
    void drawBars();
    // The bar's place in twips.
    QRect barTwips(int row) const;
    // The bar length in twips for a score label's text.
    static int barWidth(int row, const QString &scoreText);

    // Prints the window's client area, without its buttons, on the default
    // printer as one page.
    void print();
    // Saves the same page as a PDF file.
    void saveAsPdf();

    RecordView *settingsView() const { return m_settingsView; }

    // The window's background after its first print.
    static QColor printedBackground() { return {251, 247, 213}; }

signals:
    // The window has closed; the scoring window comes back.
    void unloaded();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPage();
    void buildButtons();
    QLabel *label(const char *name, const QString &text, int left, int top, int width, int height,
                  const QFont &font, Qt::Alignment alignment);
    void setBackground(const QColor &colour);
    void paintPage(QPainter &painter, const QRectF &page);
    // Hides the buttons while fn paints the page, then shows them again.
    template <typename Fn> bool withoutButtons(Fn fn);

    AssessmentStore m_store;
    RecordView *m_settingsView = nullptr;

    QLabel *Label1_5 = nullptr; // the clinic's name, bound to the settings row
    std::array<QLabel *, 5> Label3{};
    std::array<ShapeControl *, 5> shpr{};
    std::array<QLabel *, 10> lblSID{};
    QLabel *lblFlag = nullptr; // the flag's mark, beside the group
    QFrame *frmr = nullptr;
    QPushButton *cmdexit = nullptr;
    QPushButton *cmdprint = nullptr;
    QPushButton *cmdpdf = nullptr;
    QPushButton *cmdr = nullptr;
    QString m_code;
};
