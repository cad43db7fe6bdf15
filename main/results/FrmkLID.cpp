#include "FrmkLID.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "BoundField.h"
#include "Controls.h"
#include "DataRPrint.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Frm3.h"
#include "FrmHistory.h"
#include "HistoryText.h"
#include "PersonTests.h"
#include "PersonText.h"
#include "Printing.h"
#include "Program.h"
#include "ResultsText.h"
#include "Skin.h"
#include "SkinLabel.h"
#include "StoreMessages.h"
#include "SubjectCode.h"
#include "Theme.h"
#include "Twips.h"
#include "store/RecordView.h"

namespace {

// The score boxes, in the order of the score fields.
constexpr std::array<const char *, 5> ScoreFields = {"body", "social", "anxiety", "depression", "kol"};

// The detail boxes Text3(16) ... Text3(24).
constexpr std::array<const char *, 9> DetailFields = {"Code", "FName", "LName", "Jens", "Sen",
                                                       "Taahol", "Tahsil", "Date", "Time"};


// A caption that hugs the box on its left, as wide as its text.
SkinLabel *caption(QWidget *parent, const char *name, const QString &text, int left, int top, double pointSize,
                   bool leftToRight)
{
    // " :کد" is drawn left to right, so that its colon stands between the
    // word and the box on its left; the score titles are plain Persian.
    SkinLabel *label = Controls::fieldLabel(parent, name, text, left, top, 0, 375, QStringLiteral("B Nazanin"),
                                            pointSize);
    if (!leftToRight)
        label->setParagraphDirection(Qt::RightToLeft);
    const int width = tw::twips(label->fontMetrics().horizontalAdvance(text) + 1);
    const int height = std::max(375, tw::twips(label->fontMetrics().height()));
    tw::place(label, left, top, width, height);
    return label;
}

} // namespace

FrmkLID::FrmkLID()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmkLID"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ResultsText::FrmkLIDCaption());
    tw::fixWindowSize(this, 10365, 6045);
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    buildControls();
    if (!openViews()) {
        StoreMessages::reportOpenFailure(this, *m_store);
    }
    tw::placeWindow(this, 2340, 765);
    ApplyTheme(this, *m_skin, Text1->text(), SkinTableVariant::ElevenRows);
}

FrmkLID::~FrmkLID() = default;

Frm3 *FrmkLID::chart() const
{
    return m_chart.data();
}

QList<ReportPreview *> FrmkLID::reports() const
{
    QList<ReportPreview *> open;
    for (const QPointer<ReportPreview> &report : m_reports)
        if (report)
            open << report.data();
    return open;
}

QLineEdit *FrmkLID::box(QWidget *parent, int index, int left, int top, int width, int height, double pointSize,
                        Qt::Alignment alignment)
{
    const QByteArray name = "Text3_" + QByteArray::number(index);
    auto *b = new QLineEdit(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(Fonts::font(QStringLiteral("B Nazanin"), pointSize));
    b->setLayoutDirection(Qt::RightToLeft);
    b->setAlignment(alignment);
    tw::place(b, left, top, width, height);
    Text3[index] = b;
    return b;
}

void FrmkLID::buildControls()
{
    buildSubjectFrame();
    buildScoreFrame();
    buildButtonFrame();

    Text1 = Controls::hiddenField(this, "Text1");
    Text5 = Controls::hiddenField(this, "Text5");
    for (int index : {25, 26}) {
        const QByteArray name = "Text3_" + QByteArray::number(index);
        Text3[index] = Controls::hiddenField(this, name.constData());
    }
    for (int item = 1; item <= ItemCount; ++item) {
        const QByteArray name = "Txt_" + QByteArray::number(item);
        Txt[item] = Controls::hiddenField(this, name.constData());
    }

    // The exit button is also pressed by the Esc key.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Command4, &QPushButton::click);
}

void FrmkLID::buildSubjectFrame()
{
    Frame5 = new QGroupBox(this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    tw::place(Frame5, 240, 120, 9855, 2115);
    Frame5->hide();

    const Qt::Alignment centred = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    struct Detail
    {
        const char *captionName;
        QString caption;
        int captionLeft, captionTop;
        int index;
        int left, top, width;
        Qt::Alignment alignment;
    };
    const Detail details[] = {
        {"Label1_16", ResultsText::CodeCaption(), 8700, 180, 16, 8040, 180, 675, centred},
        {"Label1_17", ResultsText::FNameCaption(), 7380, 180, 17, 5880, 180, 1515, right},
        {"Label1_18", ResultsText::LNameCaption(), 4620, 240, 18, 3000, 135, 1635, right},
        {"Label1_19", ResultsText::JensCaption(), 2400, 240, 19, 1680, 180, 675, centred},
        {"Label1_20", ResultsText::SenCaption(), 840, 240, 20, 195, 180, 675, centred},
        {"Label1_21", ResultsText::TaaholCaption(), 8160, 900, 21, 7200, 900, 975, centred},
        {"Label1_22", ResultsText::TahsilCaption(), 5700, 900, 22, 4260, 840, 1455, right},
        {"Label1_23", ResultsText::DateCaption(), 3660, 900, 23, 2220, 840, 1455, centred},
        {"Label1_24", ResultsText::TimeCaption(), 1560, 900, 24, 120, 840, 1455, centred},
    };
    for (const Detail &d : details) {
        caption(Frame5, d.captionName, d.caption, d.captionLeft, d.captionTop, 12, true);
        box(Frame5, d.index, d.left, d.top, d.width, 435, 12, d.alignment);
    }
    Text3[20]->setMaxLength(3);

    Command3 = Controls::button(Frame5, "Command3", ResultsText::SaveChangesCaption(), 3840, 1500, 1515, 450,
                                QStringLiteral("B Nazanin"), 12);
    Text3[27] = Controls::hiddenField(Frame5, "Text3_27");
    connect(Command3, &QPushButton::clicked, this, &FrmkLID::saveChanges);
    // A new test of the subject's person: beside the save button, in the
    // frame's empty last row.
    CmdRetest = Controls::button(Frame5, "CmdRetest", PersonText::RetestCaption(), 5655, 1500, 1515, 450,
                                 QStringLiteral("B Nazanin"), 12);
    CmdRetest->setEnabled(false); // until a registered subject is scored
    connect(CmdRetest, &QPushButton::clicked, this, &FrmkLID::retest);
}

void FrmkLID::buildScoreFrame()
{
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    tw::place(Frame1, 240, 2190, 9885, 2550);
    Frame1->hide();

    struct Score
    {
        const char *captionName;
        const char *field;
        int captionLeft, captionTop;
        int index;
        int left, top;
    };
    // social (items 8-14) stands beside the anxiety and insomnia title,
    // anxiety (items 15-21) beside the social function title.
    const Score scores[] = {
        {"Label2_0", "body", 6615, 375, 0, 5790, 180},
        {"Label2_2", "anxiety", 6585, 1215, 2, 5835, 1035},
        {"Label2_1", "social", 2055, 375, 1, 1245, 195},
        {"Label2_3", "depression", 2055, 1215, 3, 1245, 1035},
        {"Label2_4", "kol", 4095, 1890, 4, 3285, 1710},
    };
    for (const Score &s : scores) {
        caption(Frame1, s.captionName, scaleTitle(s.field), s.captionLeft, s.captionTop, 14, false);
        QLineEdit *score = box(Frame1, s.index, s.left, s.top, 735, 615, 15.75, Qt::AlignCenter);
        score->setReadOnly(s.index != 4); // only the total can be typed over
    }

    // The flag's notice: right of the total, under the social function
    // score, where the frame is empty. Red on a light ground, framed, so that
    // it is seen beside the scores for as long as the subject is shown.
    LabelFlag = new QLabel(Frame1);
    LabelFlag->setObjectName(QStringLiteral("LabelFlag"));
    LabelFlag->setFont(Fonts::font(QStringLiteral("B Nazanin"), 12));
    LabelFlag->setLayoutDirection(Qt::RightToLeft);
    LabelFlag->setAlignment(Qt::AlignCenter);
    LabelFlag->setWordWrap(true);
    LabelFlag->setStyleSheet(QStringLiteral("QLabel#LabelFlag { color: rgb(176, 0, 0); "
                                            "background-color: rgb(255, 236, 236); "
                                            "border: 2px solid rgb(176, 0, 0); }"));
    tw::place(LabelFlag, 5400, 1710, 4320, 660);
    LabelFlag->hide();
}

void FrmkLID::buildButtonFrame()
{
    Frame4 = new QGroupBox(this);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    tw::place(Frame4, 240, 4770, 9870, 870);

    const QString nazanin = QStringLiteral("B Nazanin");
    Command6 = Controls::button(Frame4, "Command6", ResultsText::Command6Caption(), 630, 210, 1485, 480, nazanin, 12);
    Cmdprof2 = Controls::button(Frame4, "Cmdprof2", ResultsText::Cmdprof2Caption(), 2430, 210, 1485, 480, nazanin, 12);
    Command1 = Controls::button(Frame4, "Command1", ResultsText::Command1Caption(), 4215, 210, 1485, 480, nazanin, 12);
    Command4 = Controls::button(Frame4, "Command4", ResultsText::Command4Caption(), 5970, 210, 1485, 480, nazanin, 12);
    // The compute step runs only as part of a selection: never shown.
    Command7 = Controls::button(Frame4, "Command7", ResultsText::Command7Caption(), 7785, 210, 1485, 480, nazanin, 12);
    Command7->hide();
    // The selected subject's history, in the place of the compute button,
    // which is never shown.
    CmdHistory = Controls::button(Frame4, "CmdHistory", HistoryText::HistoryCaption(), 7785, 210, 1485, 480,
                                  nazanin, 12);
    Command6->setEnabled(false);
    Cmdprof2->setEnabled(false);
    CmdHistory->setEnabled(false);

    connect(Command1, &QPushButton::clicked, this, &FrmkLID::selectSubject);
    connect(Command6, &QPushButton::clicked, this, &FrmkLID::printReport);
    connect(Cmdprof2, &QPushButton::clicked, this, &FrmkLID::openChart);
    connect(Command4, &QPushButton::clicked, this, &QWidget::close);
    connect(CmdHistory, &QPushButton::clicked, this, &FrmkLID::openHistory);
}

bool FrmkLID::openViews()
{
    m_store = std::make_unique<AssessmentStore>();
    m_store->setSource(History::Source::Scoring);
    m_settingsView = m_store->open(QStringLiteral("Theme"));
    m_answerView = m_store->open(QStringLiteral("Answer"));
    m_subjectView = m_store->open(QStringLiteral("IDE"));
    m_codeLookup = m_store->open(QStringLiteral("IDE"));
    m_answerLookup = m_store->open(QStringLiteral("Answer"));
    bindFields();
    return m_store->isOpen();
}

void FrmkLID::bindFields()
{
    BoundField::bind(Text1, m_settingsView, QStringLiteral("TH"));
    BoundField::bind(Text3[26], m_settingsView, QStringLiteral("Name"));
    BoundField::bind(Text3[25], m_settingsView, QStringLiteral("Adress"));
    for (int item = 1; item <= ItemCount; ++item)
        BoundField::bind(Txt[item], m_answerView, QString::number(item));
    for (int i = 0; i < int(ScoreFields.size()); ++i)
        BoundField::bind(Text3[i], m_subjectView, QString::fromLatin1(ScoreFields[i]));
    for (int i = 0; i < int(DetailFields.size()); ++i)
        BoundField::bind(Text3[16 + i], m_subjectView, QString::fromLatin1(DetailFields[i]));
    BoundField::bind(Text3[27], m_subjectView, QStringLiteral("Group"));
}

void FrmkLID::selectSubject()
{
    const QString code = Dialogs::input(this, ResultsText::CodePrompt(), ResultsText::CodeTitle(), QString());
    if (code.isEmpty()) {
        Dialogs::ShowNotice(this, ResultsText::CodeMissing(), 1000);
        return;
    }
    // The backup window closes every store of the program; the views are
    // opened again before they are used.
    if (!m_store->isOpen() && !openViews()) {
        StoreMessages::reportOpenFailure(this, *m_store);
        forgetSubject();
        return;
    }

    // The code is compared literally, as a value.
    m_answerView->refresh();
    m_subjectView->refresh();
    m_answerView->setFilter(QStringLiteral("Code"), code);
    m_subjectView->setFilter(QStringLiteral("Code"), code);
    const int found = m_answerView->recordCount();
    if (StoreMessages::reportFirstFailure(this, {m_answerView, m_subjectView})) {
        forgetSubject();
        return;
    }
    if (found == 0) {
        Dialogs::ShowNotice(this, ResultsText::CodeNotFound(), 1000);
        m_answerView->refresh();
        m_subjectView->refresh();
        forgetSubject();
        return;
    }

    AnswerTexts answers;
    for (int item = 1; item <= ItemCount; ++item)
        answers[item - 1] = Txt[item]->text();
    const QString unanswered = unansweredItems(answers);
    if (!unanswered.isEmpty()) {
        Dialogs::message(this, ResultsText::Unanswered() + QStringLiteral("\r\n\r\n") + unanswered,
                         ResultsText::UnansweredTitle(), Dialogs::Icon::Warning);
    }
    m_selectedCode = m_subjectView->hasCurrent() ? m_subjectView->getField(QStringLiteral("Code")) : QString();
    Command6->setEnabled(true);
    Cmdprof2->setEnabled(true);
    CmdHistory->setEnabled(!m_selectedCode.isEmpty());
    CmdRetest->setEnabled(!m_selectedCode.isEmpty());
    showFlag(answers);
    compute(answers);
    Text5->setText(QStringLiteral("1"));
}

void FrmkLID::compute(const AnswerTexts &answers)
{
    Text5->setText(QStringLiteral("1"));
    const ScaleScores scores = computeScores(answers);
    Text3[0]->setText(QString::number(scores.body));
    Text3[1]->setText(QString::number(scores.social));
    Text3[2]->setText(QString::number(scores.anxiety));
    Text3[3]->setText(QString::number(scores.depression));
    Text3[4]->setText(QString::number(scores.kol));
    // A code with answers but no subject row (a file changed by hand) shows
    // its scores and stores nothing: the boxes then hold no row.
    if (!m_subjectView->update())
        StoreMessages::reportFailure(this, m_subjectView);
    Frame1->show();
    Frame5->show();
}

void FrmkLID::saveChanges()
{
    const QString code = Text3[16]->text();
    if (!m_subjectView->hasCurrent() || code == m_selectedCode) {
        if (!m_subjectView->update())
            StoreMessages::reportFailure(this, m_subjectView);
        return;
    }

    // A new code: the subject's answer row takes it too, in the same write,
    // so that the two rows stay one subject; a code that is empty or already
    // another subject's is refused, and the typed code stays in its box.
    if (!SubjectCode::acceptNew(this, m_codeLookup, m_answerLookup, code))
        return;
    // Both rows claim it: the write checks once more, in its transaction, that
    // no other workstation took it meanwhile.
    using Change = AssessmentStore::Change;
    QList<Change> changes{Change::claimCode(m_subjectView)};
    if (m_answerView->hasCurrent()
        && m_answerView->getField(QStringLiteral("Code")) == m_selectedCode) {
        m_answerView->setField(QStringLiteral("Code"), code);
        changes << Change::claimCode(m_answerView);
    }
    if (!m_store->write(changes)) {
        StoreMessages::reportFailure(this, m_subjectView);
        return;
    }
    m_selectedCode = code;
    followNewCode(code);
}

// The subject's rows now carry the new code: the views are filtered on it,
// so that the report finds the subject's row (and is not an empty page),
// and an open chart shows the subject under it.
void FrmkLID::followNewCode(const QString &code)
{
    m_answerView->setFilter(QStringLiteral("Code"), code);
    m_subjectView->setFilter(QStringLiteral("Code"), code);
    if (StoreMessages::reportFirstFailure(this, {m_answerView, m_subjectView})) {
        forgetSubject();
        return;
    }
    if (m_chart && m_chart->isVisible())
        m_chart->setValues(chartValues());
}

void FrmkLID::retest()
{
    if (m_selectedCode.isEmpty())
        return;
    // The new test is answered on screen or from a sheet under its code,
    // which the operator is told; this window stays on the subject scored.
    PersonTests::registerRetest(this, *m_store, m_codeLookup, m_selectedCode);
    m_codeLookup->refresh();
}

void FrmkLID::openHistory()
{
    if (m_selectedCode.isEmpty())
        return;
    FrmHistory::showModal(this, *m_store, m_selectedCode, *m_skin);
}

void FrmkLID::openChart()
{
    if (!m_chart) {
        m_chart = new Frm3;
        connect(m_chart, &Frm3::unloaded, this, [this] {
            show();
            raise();
            activateWindow();
        });
    }
    m_chart->open(chartValues());
}

ChartValues FrmkLID::chartValues() const
{
    ChartValues values;
    values.body = Text3[0]->text();
    values.social = Text3[1]->text();
    values.anxiety = Text3[2]->text();
    values.depression = Text3[3]->text();
    values.kol = Text3[4]->text();
    values.code = Text3[16]->text();
    values.name = Text3[17]->text() + u' ' + Text3[18]->text();
    values.age = Text3[20]->text();
    values.maritalStatus = Text3[21]->text();
    values.gender = Text3[19]->text();
    values.education = Text3[22]->text();
    values.group = Text3[27]->text();
    values.date = Text3[23]->text();
    values.flag = m_flagText;
    return values;
}

void FrmkLID::printReport()
{
    if (Text5->text().isEmpty()) {
        Dialogs::ShowNotice(this, ResultsText::NotReady(), 2000);
        return;
    }
    // The report is printed once per row of the answer view, which holds the
    // selected subject's row.
    const int rows = m_answerView->recordCount();
    if (StoreMessages::reportFailure(this, m_answerView))
        return;
    if (rows < 1) {
        // The subject's row is no longer there (deleted by another
        // program): a report of no page is a print that failed.
        Dialogs::message(this, Printing::printRefusedText(), Printing::errorTitle(), Dialogs::Icon::Warning);
        return;
    }

    ReportValues values;
    values.clinicName = Text3[26]->text();
    values.firstName = Text3[17]->text();
    values.lastName = Text3[18]->text();
    values.age = Text3[20]->text();
    values.education = Text3[22]->text();
    values.date = Text3[23]->text();
    values.clinicAddress = Text3[25]->text();
    values.body = Text3[0]->text();
    values.social = Text3[1]->text();
    values.anxiety = Text3[2]->text();
    values.depression = Text3[3]->text();
    values.kol = Text3[4]->text();
    values.flag = m_flagText;
    const QString pdfName =
        QStringLiteral("گزارش-") + Printing::safeFileName(Text3[16]->text()) + QStringLiteral(".pdf");
    auto *report = new ReportPreview(values, rows, pdfName);
    m_reports << report;
    report->show();
    Text5->clear();
}

void FrmkLID::showFlag(const AnswerTexts &answers)
{
    // The clinic's rule as the settings row held it when the window opened.
    const FlagRule rule = FlagRule::fromSetting(m_settingsView->getField(QStringLiteral("Flag")));
    const QList<int> items = rule.raisingItems(answers);
    m_flagText = items.isEmpty() ? QString() : ResultsText::FlagNotice(items);
    LabelFlag->setText(m_flagText);
    LabelFlag->setVisible(!items.isEmpty());
}

void FrmkLID::forgetSubject()
{
    m_flagText.clear();
    LabelFlag->clear();
    LabelFlag->hide();
    Frame1->hide();
    Frame5->hide();
    Command6->setEnabled(false);
    Cmdprof2->setEnabled(false);
    CmdHistory->setEnabled(false);
    CmdRetest->setEnabled(false);
    Text5->clear();
    m_selectedCode.clear();
}

void FrmkLID::closeEvent(QCloseEvent *event)
{
    // The chart and the reports belong to this window and go with it.
    if (m_chart) {
        disconnect(m_chart, nullptr, this, nullptr);
        m_chart->close();
    }
    for (const QPointer<ReportPreview> &report : std::as_const(m_reports))
        if (report)
            report->close();
    event->accept();
    emit unloaded();
}
