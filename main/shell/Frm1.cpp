/*
 * Builds and runs the program's main window: it opens the database views, builds the menu, links
 * and hint line, creates the panels that open inside the window and binds the fields to their
 * rows. load() is the only way in; it refuses a second instance in the same folder and runs the
 * start steps on a new window. Menu buttons call HidePanels before most actions. A theme change
 * stores the number, marks the exit flag Text3 with "1" and closes the window so that Frmskin can
 * load it afresh. Any other close shows the exit confirmation, whose cancel also loads a new
 * window.
 */
#include "Frm1.h"

#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

#include "BoundField.h"
#include "Controls.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Frmskin.h"
#include "answers/FrmTest.h"
#include "answers/Frmpas2.h"
#include "Picture.h"
#include "PictureBox.h"
#include "Program.h"
#include "RegistrationPanel.h"
#include "SettingsPanels.h"
#include "ShellText.h"
#include "Skin.h"
#include "SkinLabel.h"
#include "StoreMessages.h"
#include "Theme.h"
#include "ThemePanel.h"
#include "Twips.h"
#include "about/About.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "results/FrmkLID.h"
#include "safety/exitpro.h"
#include "store/DatabaseSetting.h"
#include "store/RecordView.h"
#include "subjects/FrmCode.h"
#include "update/FrmUpdate.h"

namespace {

// The maker's web address, drawn as a picture: a rounded plate with a globe
// and the host name.
QPixmap webAddressPicture(QSize size, const QString &host)
{
    // The transparent fill keeps the corners outside the rounded plate see-through.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The plate is inset by one pixel so the 1.5-pixel outline is not clipped at the pixmap's
    // edges.
    const QRectF plate = QRectF(pixmap.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
    fill.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    fill.setColorAt(1, QColor(0x0d, 0x33, 0x66));
    QPainterPath path;
    // The corner radius is the height divided by 2.5; a 46-pixel plate gets about 18.4 pixels,
    // close to a pill shape.
    path.addRoundedRect(plate, plate.height() / 2.5, plate.height() / 2.5);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(0xbf, 0xd9, 0xf5), 1.5));
    p.drawPath(path);

    // The globe's radius is 0.32 of the height and its centre is 0.6 heights from the left, so it
    // spans 0.28 to 0.92 heights and ends before the text area begins at 1.1 heights.
    const qreal r = plate.height() * 0.32;
    const QPointF globe(plate.left() + plate.height() * 0.6, plate.center().y());
    p.setPen(QPen(QColor(0xff, 0xd5, 0x4f), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(globe, r, r);
    // A narrower ellipse serves as a meridian and the horizontal line as the equator.
    p.drawEllipse(globe, r * 0.45, r);
    p.drawLine(QPointF(globe.x() - r, globe.y()), QPointF(globe.x() + r, globe.y()));

    QFont font = Fonts::font(QStringLiteral("Arial"), 16);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRectF textArea = plate.adjusted(plate.height() * 1.1, 0, -plate.height() * 0.4, 0);
    p.drawText(textArea, Qt::AlignCenter, host);
    return pixmap;
}

// The host is given without a scheme; the path defaults to the site's root.
QUrl webPage(const QString &host, const QString &path = QStringLiteral("/"))
{
    return QUrl(QStringLiteral("https://") + host + path);
}

} // namespace

Frm1 *Frm1::load()
{
    // The single-instance lock is keyed on the current folder. Callers that reload the window
    // (Frmskin, the exit prompt) test the result for nullptr.
    if (!SingleInstance::acquire(QDir::currentPath())) {
        Dialogs::message(nullptr, ShellText::AlreadyRunning(), ShellText::AlreadyRunningTitle(),
                         Dialogs::Icon::Information);
        Program::end(0);
        return nullptr;
    }
    // The window is returned hidden; the caller shows it.
    auto *window = new Frm1;
    window->runStartSteps();
    return window;
}

Frm1::Frm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frm1"));
    // With this attribute, close() in changeTheme and leave also deletes the window, and a reload
    // builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ShellText::Frm1Caption());
    tw::fixWindowSize(this, 10710, 8490);
    // Tracking sends mouse moves without a pressed button, so moving over the window's own area
    // clears the hint.
    setMouseTracking(true);
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    // The views must exist before buildControls, because the panel constructors take them.
    // bindFields comes last, because it looks up fields inside the panels.
    openViews(); // the panels are given the views they work on
    buildControls();
    bindFields();
}

Frm1::~Frm1() = default;

void Frm1::buildControls()
{
    SkinLabel1 = Controls::skinLabel(this, "SkinLabel1", QString(), 975, 30, 9555, 555, QStringLiteral("B Titr"), 16);
    SkinLabel1->setAlignment(Qt::AlignCenter);

    SkinLabel9 = Controls::skinLabel(this, "SkinLabel9", QString(), 135, 1260, 3060, 375, QStringLiteral("MS Sans Serif"), 10);
    SkinLabel9->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SkinLabel9->setLayoutDirection(Qt::LeftToRight);

    CmdHelp = new QToolButton(this);
    CmdHelp->setObjectName(QStringLiteral("CmdHelp"));
    CmdHelp->setText(ShellText::CmdHelpCaption());
    CmdHelp->setToolTip(ShellText::CmdHelpTip());
    CmdHelp->setFont(Fonts::font(QStringLiteral("Arial"), 12));
    CmdHelp->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    CmdHelp->setIcon(Picture(QStringLiteral(":/pictures/help.svg")).icon(QSize(32, 32)));
    CmdHelp->setIconSize(QSize(32, 32));
    CmdHelp->setStyleSheet(QStringLiteral("QToolButton#CmdHelp { background-color: #C0FFC0; color: #000000; "
                                          "border: 1px solid #5a8f5a; border-radius: 3px; }"));
    tw::place(CmdHelp, 120, 120, 855, 855);
    connect(CmdHelp, &QToolButton::clicked, this,
            [] { Desktop::openUrl(webPage(Settings::webHost(), ShellText::HelpPath())); });

    Frame7 = new QGroupBox(this);
    Frame7->setObjectName(QStringLiteral("Frame7"));
    Frame7->setAutoFillBackground(true);
    Frame7->setMouseTracking(true);
    // The filter clears the hint when the mouse moves over the menu frame's background.
    Frame7->installEventFilter(this);
    tw::place(Frame7, 8280, 540, 2235, 6555);
    // The menu buttons are made here. The Esc shortcut and the loops at the end of this method use
    // them, so this call must come first.
    buildMenu();

    SkinLabel21_10 = Controls::skinLabel(this, "SkinLabel21_10",
                                         ShellText::ChannelInvitation() + u' ' + Settings::channelHandle(), 1260,
                                         6165, 6300, 765, QStringLiteral("B Nazanin"), 10);
    SkinLabel21_10->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SkinLabel21_10->setLeftToRightPart(Settings::channelHandle()); // "@handle", not "handle@"

    Command14 = Controls::button(this, "Command14", ShellText::Command14Caption(), 1260, 6480, 1875, 465);
    connect(Command14, &QPushButton::clicked, this,
            [] { Desktop::openUrl(webPage(Settings::webHost(), ShellText::ListPath())); });
    Cmandkanal = Controls::button(this, "Cmandkanal", ShellText::CmandkanalCaption(), 3735, 6480, 1740, 465);
    connect(Cmandkanal, &QPushButton::clicked, this,
            [] { Desktop::openUrl(QUrl(QStringLiteral("https://") + Settings::channel())); });

    Picture1 = new PictureBox(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setToolTip(ShellText::Picture1Tip());
    tw::place(Picture1, 1260, 6960, 6270, 690);
    Picture1->setPixmap(webAddressPicture(Picture1->size(), Settings::webHost()));
    Picture1->setAttribute(Qt::WA_NoMousePropagation); // leaves the hint line as it is
    connect(Picture1, &PictureBox::clicked, this, [] {
        Desktop::openUrl(webPage(Settings::webHost()));
        Desktop::openUrl(webPage(Settings::shopHost()));
    });

    SkinLabel2 = Controls::skinLabel(this, "SkinLabel2", QString(), 300, 7740, 9975, 615);
    SkinLabel2->setWordWrap(true);
    SkinLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SkinLabel2->hide();

    // Text1 is bound to the settings row in bindFields and read by runStartSteps. Text3 is set
    // only in code.
    Text1 = Controls::hiddenField(this, "Text1");
    Text3 = Controls::hiddenField(this, "Text3");

    // Frame9 must exist before its Text2 field is looked up below. Frame10 shares the store and
    // three of the views.
    Frame8 = new SettingsMenu(this);
    Frame9 = new ClinicSettings(this, m_settingsView);
    Frame1 = new QuestionEditor(this, m_questionView);
    Frame6 = new ThemePanel(this);
    Frame10 = new RegistrationPanel(this, m_store, m_subjectView, m_lookupView, m_answerView);

    // What the panels report.
    connect(Frame8, &SettingsMenu::themePanelRequested, this, &Frm1::openThemePanel);
    connect(Frame8, &SettingsMenu::clinicPanelRequested, this, &Frm1::openClinicPanel);
    connect(Frame8, &SettingsMenu::questionPanelRequested, this, &Frm1::openQuestionPanel);
    connect(Frame8, &SettingsMenu::closeRequested, this, &Frm1::HidePanels);
    connect(Frame9, &ClinicSettings::writeFailed, this, &Frm1::reportWriteFailure);
    connect(Frame1, &QuestionEditor::writeFailed, this, &Frm1::reportWriteFailure);
    connect(Frame6, &ThemePanel::themeChosen, this, &Frm1::changeTheme);
    connect(Frame10, &RegistrationPanel::registered, this, &Frm1::HidePanels);
    connect(Frame10, &RegistrationPanel::cancelled, this, &Frm1::HidePanels);

    // The clinic's name heads the window and follows the name field, also
    // while it is being typed.
    auto *nameField = Frame9->findChild<QLineEdit *>(QStringLiteral("Text2"));
    connect(nameField, &QLineEdit::textChanged, SkinLabel1, &QLabel::setText);

    // The exit button is also pressed by the Esc key.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc reaches the same leave path as the exit button.
    connect(esc, &QShortcut::activated, Command6, &QPushButton::click);

    // The other buttons keep the mouse to themselves: moving over them leaves
    // the hint line as it is.
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        b->setAttribute(Qt::WA_NoMousePropagation);
    // Only these five buttons carry a hint. Each also blocks mouse propagation, so its moves reach
    // only this filter and never mouseMoveEvent, which would clear the hint.
    for (QPushButton *b : {Command1, Command2, Command3, Command4, Command9}) {
        b->setMouseTracking(true);
        b->installEventFilter(this);
    }
}

QPushButton *Frm1::menuButton(const char *name, const QString &caption, int top)
{
    // Every menu button sits 240 twips in from Frame7's left, 1785 by 555 twips; only the top
    // differs.
    return Controls::button(Frame7, name, caption, 240, top, 1785, 555, QStringLiteral("B Nazanin"), 12);
}

void Frm1::buildMenu()
{
    Command1 = menuButton("Command1", ShellText::Command1Caption(), 180);
    Command2 = menuButton("Command2", ShellText::Command2Caption(), 780);
    Command3 = menuButton("Command3", ShellText::Command3Caption(), 1380);
    Command4 = menuButton("Command4", ShellText::Command4Caption(), 1980);
    Cmdpasokh = menuButton("Cmdpasokh", ShellText::CmdpasokhCaption(), 2565);
    Command5 = menuButton("Command5", ShellText::Command5Caption(), 3165);
    Command9 = menuButton("Command9", ShellText::Command9Caption(), 3765);
    Command12 = menuButton("Command12", ShellText::Command12Caption(), 4365);
    Cmdupdate7 = menuButton("Cmdupdate7", ShellText::Cmdupdate7Caption(), 4995);
    Command6 = menuButton("Command6", ShellText::Command6Caption(), 5760);

    // Buttons without this property neither show a hint nor clear one.
    Command1->setProperty("hint", ShellText::Command1Hint());
    Command2->setProperty("hint", ShellText::Command2Hint());
    Command3->setProperty("hint", ShellText::Command3Hint());
    Command4->setProperty("hint", ShellText::Command4Hint());
    Command9->setProperty("hint", ShellText::Command9Hint());

    connect(Command1, &QPushButton::clicked, this, &Frm1::openRegistration);
    connect(Command2, &QPushButton::clicked, this, &Frm1::openTest);
    connect(Command3, &QPushButton::clicked, this, &Frm1::openScoring);
    connect(Command4, &QPushButton::clicked, this, &Frm1::openDirectory);
    connect(Cmdpasokh, &QPushButton::clicked, this, &Frm1::openAnswerSheet);
    connect(Command5, &QPushButton::clicked, this, &Frm1::startCalculator);
    connect(Command12, &QPushButton::clicked, this, &Frm1::openAbout);
    connect(Cmdupdate7, &QPushButton::clicked, this, &Frm1::openVersionCheck);
    connect(Command9, &QPushButton::clicked, this, &Frm1::openSettingsMenu);
    connect(Command6, &QPushButton::clicked, this, &Frm1::leave);
}

void Frm1::openViews()
{
    // The source is set before any view is opened.
    m_store.setSource(History::Source::Registration);
    m_settingsView = m_store.open(QStringLiteral("Theme"));
    // Two separate views of IDE: m_subjectView holds the row being registered, and m_lookupView
    // takes the code filters, so a lookup does not move the bound row.
    m_subjectView = m_store.open(QStringLiteral("IDE"));
    m_answerView = m_store.open(QStringLiteral("Answer"));
    m_questionView = m_store.open(QStringLiteral("QUS"));
    m_lookupView = m_store.open(QStringLiteral("IDE"));
}

void Frm1::bindFields()
{
    // The TH column holds the theme number that runStartSteps hands to ApplyTheme.
    BoundField::bind(Text1, m_settingsView, QStringLiteral("TH"));
    BoundField::bind(Frame9->findChild<QLineEdit *>(QStringLiteral("Text2")), m_settingsView, QStringLiteral("Name"));
    BoundField::bind(Frame9->findChild<QLineEdit *>(QStringLiteral("Text14")), m_settingsView,
                     QStringLiteral("Adress"));
    BoundField::bind(Frame9->findChild<QLineEdit *>(QStringLiteral("TextFlag")), m_settingsView,
                     QStringLiteral("Flag"));
    BoundField::bind(Frame1->findChild<QPlainTextEdit *>(QStringLiteral("Text22")), m_questionView,
                     QStringLiteral("QU"));
}

void Frm1::runStartSteps()
{
    if (!m_store.isOpen()) {
        // The failure is reported, but loading goes on.
        StoreMessages::reportOpenFailure(this, m_store);
    }
    // Once a run for a setting (the window is loaded again on a theme change).
    static QSet<QString> warned;
    // The set is static, so it survives reloads; each address is warned about at most once per
    // run.
    if (const DatabaseSetting &setting = DatabaseSetting::configured();
        setting.unprotectedNetwork() && !warned.contains(setting.address())) {
        warned.insert(setting.address());
        Dialogs::report(this, ShellText::UnprotectedServer(), setting.address(), Program::applicationTitle(),
                        Dialogs::Icon::Warning);
    }
    tw::placeWindow(this, 2340, 765);
    SkinLabel9->setText(Program::versionText());
    // Text1 is read after bindFields, so the theme applied is the one stored in the settings row.
    ApplyTheme(this, *m_skin, Text1->text(), SkinTableVariant::ElevenRows);
    // "2" marks a normal close; changeTheme switches it to "1" so that closeEvent skips the exit
    // prompt.
    Text3->setText(QStringLiteral("2"));
    tw::place(Frame1, 1080, 720, 7155, 3180);
    // The question editor is placed here but stays hidden until the settings menu asks for it.
    Frame1->hide();
}

// HidePanels leaves Frame1 as it is. Refreshing the subject view drops a row added by the
// registration panel, and the register button is enabled again.
void Frm1::HidePanels()
{
    Frame6->hide();
    Frame8->hide();
    Frame9->hide();
    Frame10->hide();
    if (m_subjectView->hasRows()) // a pending registration counts
        m_subjectView->refresh();
    Command1->setEnabled(true);
}

void Frm1::openSettingsMenu()
{
    HidePanels();
    Frame8->open();
}

void Frm1::openThemePanel()
{
    HidePanels();
    // The theme and clinic panels open on top of the settings menu, which is opened again after
    // HidePanels closed it.
    Frame8->open();
    Frame6->open();
}

void Frm1::openClinicPanel()
{
    HidePanels();
    Frame8->open();
    Frame9->open();
}

void Frm1::openQuestionPanel()
{
    // HidePanels is not called, so the settings menu and clinic panel stay open beside the editor.
    Frame1->open();
}

// The menu's windows. Each opens the window of its subsystem.

void Frm1::openRegistration()
{
    HidePanels();
    Frame10->open();
    // The register button stays disabled until the registered or cancelled signal reaches
    // HidePanels.
    Command1->setEnabled(false);
}

// A subject is registered when the answer table has a row. A look at the
// file that fails is shown, never taken for "none".
bool Frm1::subjectRegistered()
{
    // hasRows is read first, so reportFailure covers that read. A failed read yields false even
    // when rows exist.
    const bool registered = m_answerView->hasRows();
    return !StoreMessages::reportFailure(this, m_answerView) && registered;
}

void Frm1::openTest()
{
    if (!subjectRegistered())
        return;
    HidePanels();
    FrmTest::enter(this);
}

void Frm1::openScoring()
{
    // The main window waits hidden and comes back, as it was, when the
    // scoring window closes.
    if (!subjectRegistered())
        return;
    HidePanels();
    // The scoring window has no parent. Its unloaded signal shows this window again.
    auto *scoring = new FrmkLID;
    connect(scoring, &FrmkLID::unloaded, this, &QWidget::show);
    scoring->show();
    // hide rather than close: the window is neither deleted nor sent through closeEvent's exit
    // prompt.
    hide();
}

void Frm1::openDirectory()
{
    if (!subjectRegistered())
        return;
    HidePanels();
    FrmCode::showModal(this);
}

void Frm1::openAnswerSheet()
{
    // The answer sheet needs no registered subject and leaves the panels open.
    Frmpas2::open(this);
}

void Frm1::openAbout()
{
    HidePanels();
    About window(this);
    window.exec();
}

void Frm1::openVersionCheck()
{
    FrmUpdate window(this);
    window.exec();
}

void Frm1::startCalculator()
{
    HidePanels();
    const QString calculator = Settings::calculator();
    // Both an empty setting and a failed start give the same warning.
    if (calculator.isEmpty() || !Desktop::startProgram(calculator, {}, QString(), true)) {
        Dialogs::message(this, QStringLiteral("برنامه ماشين حساب روي اين کامپيوتر پيدا نشد."),
                         Program::applicationTitle(), Dialogs::Icon::Warning);
    }
}

void Frm1::changeTheme(int themeNumber)
{
    // The window is unloaded: an unsaved question text is written first.
    if (!Frame1->keepPendingEdit())
        return;
    // The flag is set before the write, so the close below skips the exit prompt. It is put back
    // to "2" if the write fails.
    Text3->setText(QStringLiteral("1"));
    m_settingsView->refresh();
    Text1->setText(QString::number(themeNumber));
    // The new number reaches the database through the binding on Text1. After a failure, the
    // refresh returns the view to its stored row.
    if (!m_settingsView->update()) {
        reportWriteFailure(m_settingsView);
        m_settingsView->refresh();
        Text3->setText(QStringLiteral("2"));
        return;
    }
    m_settingsView->refresh();
    (new Frmskin)->show();
    close();
}

void Frm1::reportWriteFailure(const RecordView *view)
{
    StoreMessages::reportFailure(this, view);
}

void Frm1::showHint(const QString &text)
{
    SkinLabel2->setText(text);
    SkinLabel2->show();
}

void Frm1::hideHint()
{
    SkinLabel2->clear();
    SkinLabel2->hide();
}

void Frm1::mouseMoveEvent(QMouseEvent *event)
{
    // Any move that reaches the window itself clears the hint. Moves over buttons never get here,
    // because the buttons block propagation.
    hideHint();
    QWidget::mouseMoveEvent(event);
}

bool Frm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == Frame7) {
            hideHint();
        } else {
            // A watched object without a hint property yields an invalid value and leaves the hint
            // line alone.
            const QVariant hint = watched->property("hint");
            if (hint.isValid())
                showHint(hint.toString());
        }
    }
    // The event is passed on, so the watched control still gets its mouse move.
    return QWidget::eventFilter(watched, event);
}

void Frm1::leave()
{
    // The refreshes drop any pending edits before the prompt appears.
    m_settingsView->refresh();
    m_subjectView->refresh();
    m_answerView->refresh();
    HidePanels();
    showExitPrompt();
    // closeEvent then finds Text3 at "2" and calls showExitPrompt again; it reuses the same prompt
    // and only moves it.
    close();
}

// Whether the program ends is decided in the exit confirmation, which ends it
// or loads this window afresh; the window itself always goes.
void Frm1::showExitPrompt()
{
    // The QPointer goes null once the prompt is deleted, so a new prompt is then made.
    if (!m_exitPrompt)
        m_exitPrompt = newExitPrompt();
    m_exitPrompt->show();
}

exitpro *Frm1::newExitPrompt()
{
    // This window is gone by the time the operator answers: the prompt itself
    // carries the reload.
    auto *prompt = new exitpro;
    // The prompt is the context object, so the connection outlives this window, which is deleted
    // by the time the operator answers.
    connect(prompt, &exitpro::cancelled, prompt, [] {
        // load returns nullptr when another instance holds the folder, and nothing is shown.
        if (Frm1 *window = Frm1::load())
            window->show();
    });
    return prompt;
}

void Frm1::closeEvent(QCloseEvent *event)
{
    m_subjectView->refresh();
    // Every close except a theme change (exit button, Esc, the window's close box) reaches this
    // branch.
    if (Text3->text() != QLatin1String("1")) {
        HidePanels();
        m_subjectView->refresh();
        showExitPrompt();
        tw::placeWindow(m_exitPrompt, 5000, 1500);
    }
    // The close is never refused; the window goes, and the exit prompt decides what follows.
    event->accept();
}
