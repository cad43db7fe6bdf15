/*
 * Runs the subject directory window: a grid of subjects that the name and group lists filter,
 * deletion by code, export, and the deleted-subjects window. The constructor builds controls,
 * opens four record views on its own store, applies the theme and shows every subject. Adodc2
 * feeds the grid (through PagedRows) and the name lists, while Adodc3 and Adodc4 are filtered only
 * while a delete runs, so a delete does not disturb the grid's search. After any change, the views
 * are refreshed and the grid and name lists are read again.
 */
#include "FrmCode.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "BoundField.h"
#include "Controls.h"
#include "DirectoryText.h"
#include "Dialogs.h"
#include "ExportProgress.h"
#include "FrmDeleted.h"
#include "Fonts.h"
#include "Program.h"
#include "SearchList.h"
#include "Skin.h"
#include "SkinLabel.h"
#include "StoreMessages.h"
#include "SubjectGrid.h"
#include "Theme.h"
#include "Twips.h"
#include "export/Exporter.h"
#include "store/PagedRows.h"
#include "store/RecordView.h"

namespace {

// The code field's name, used for the grid's first column and for both delete filters.
const QString Code = QStringLiteral("Code");

SearchList *searchList(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *list = new SearchList(parent, name);
    list->setFont(Fonts::font(QStringLiteral("Arial"), 12));
    tw::place(list, left, top, width, height);
    return list;
}

// A list's label, right of it. The texts are written blank and colon first
// for a left-to-right label: drawn that way, against the list, the colon
// follows the word.
void listLabel(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    // Only forwards to Controls::fieldLabel; the name marks these labels as the lists' labels.
    Controls::fieldLabel(parent, name, text, left, top, width, height);
}

} // namespace

// show(), not exec(): the call returns at once while ApplicationModal blocks other windows.
// WA_DeleteOnClose frees the window on close, so the returned pointer must not be used after that.
FrmCode *FrmCode::showModal(QWidget *owner)
{
    auto *window = new FrmCode(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    return window;
}

// Order matters: openViews binds Text1 and DataGrid1, so they must exist first. ApplyTheme reads
// Text1, which the binding fills, and showAllSubjects needs m_rows from openViews.
FrmCode::FrmCode(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmCode"));
    setWindowTitle(DirectoryText::Caption());
    setLayoutDirection(Qt::RightToLeft);
    tw::fixWindowSize(this, 10230, 8055);
    // A child of the window, so it is freed with it; FrmDeleted and ExportProgress borrow it.
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    buildControls();
    openViews();

    tw::placeWindow(this, 2340, 765);
    ApplyTheme(this, *m_skin, Text1->text(), SkinTableVariant::ElevenRows);
    showAllSubjects();
}

FrmCode::~FrmCode() = default;

void FrmCode::buildControls()
{
    Text1 = Controls::hiddenField(this, "Text1");

    DataGrid1 = new SubjectGrid(this);
    DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
    DataGrid1->setCaption(DirectoryText::GridCaption());
    // Widths in twips: 915 + 1515 + 1920 + 1515 = 5865 of the grid's 6255.
    DataGrid1->setColumns({DirectoryText::CodeColumn(), DirectoryText::FirstNameColumn(),
                           DirectoryText::LastNameColumn(), DirectoryText::GroupColumn()},
                          {915, 1515, 1920, 1515});
    tw::place(DataGrid1, 300, 720, 6255, 6735);

    listLabel(this, "Label1", DirectoryText::FirstNameLabel(), 8760, 1140, 1350, 420);
    DataCombo6 = searchList(this, "DataCombo6", 6840, 1140, 1875, 420);
    listLabel(this, "Label2", DirectoryText::LastNameLabel(), 8700, 1620, 1500, 420);
    DataCombo1 = searchList(this, "DataCombo1", 6840, 1620, 1875, 420);
    listLabel(this, "Label3", DirectoryText::GroupLabel(), 8760, 2100, 1350, 405);
    Combo3 = searchList(this, "Combo3", 6840, 2100, 1875, 405);
    // The groups are the seven fixed letters A to G; they are not read from the store.
    for (char16_t letter = u'A'; letter <= u'G'; ++letter)
        Combo3->addItem(QString(QChar(letter)));
    // No group is shown as chosen when the window opens.
    Combo3->setCurrentIndex(-1);
    // Scoped by object name so the colour reaches only this list and its edit field, not the other
    // lists.
    Combo3->setStyleSheet(QStringLiteral("QComboBox#Combo3, QComboBox#Combo3 QLineEdit "
                                         "{ background-color: rgb(192, 192, 255); }"));

    Frame1 = new QGroupBox(DirectoryText::DeleteFrame(), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(Fonts::font(QStringLiteral("Arial"), 9));
    tw::place(Frame1, 6720, 3120, 3315, 2655);
    // Coordinates from here to Command2 are inside Frame1, not the window.
    SkinLabel *codeLabel = Controls::skinLabel(Frame1, "Label4", DirectoryText::DeleteCodeLabel(), 480, 420, 2175, 315,
                                               QStringLiteral("B Nazanin"), 11);
    codeLabel->setAlignment(Qt::AlignCenter);
    Text5 = Controls::field(Frame1, "Text5", 600, 960, 1935, 495, QStringLiteral("Arial"), 12);
    Text5->setFrame(true);
    Command2 = Controls::button(Frame1, "Command2", DirectoryText::DeleteCaption(), 1140, 1860, 1065, 555);

    Command6 = Controls::button(this, "Command6", DirectoryText::ExitCaption(), 7860, 6780, 1065, 555,
                                QStringLiteral("B Nazanin"), 12);
    // Between the delete frame and the exit button, centred over the exit
    // button.
    CmdExport = Controls::button(this, "CmdExport", DirectoryText::ExportCaption(), 7642, 6000, 1500, 555,
                                 QStringLiteral("B Nazanin"), 12);
    // The deleted subjects: in the empty band between the group list and
    // the delete frame, as wide as the lists above it.
    CmdDeleted = Controls::button(this, "CmdDeleted", DirectoryText::DeletedCaption(), 6840, 2595, 1875, 450,
                                  QStringLiteral("B Nazanin"), 12);

    connect(DataCombo6, &SearchList::chosen, this,
            [this](const QString &text) { search(DataCombo6, QStringLiteral("FName"), text); });
    connect(DataCombo1, &SearchList::chosen, this,
            [this](const QString &text) { search(DataCombo1, QStringLiteral("LName"), text); });
    connect(Combo3, &SearchList::chosen, this,
            [this](const QString &text) { search(Combo3, QStringLiteral("Group"), text); });
    connect(Command2, &QPushButton::clicked, this, &FrmCode::deleteSubject);
    // Closing with done() ends the window; WA_DeleteOnClose from showModal then frees it.
    connect(Command6, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(CmdExport, &QPushButton::clicked, this, &FrmCode::exportSubjects);
    connect(CmdDeleted, &QPushButton::clicked, this, &FrmCode::openDeleted);
}

void FrmCode::openViews()
{
    m_store.setSource(History::Source::Directory);
    // A store that fails to open is reported, but the views are still opened, so the window comes
    // up (empty) rather than not at all.
    if (!m_store.isOpen()) {
        StoreMessages::reportOpenFailure(this, m_store);
    }
    Adodc1 = m_store.open(QStringLiteral("Theme"));
    // Two separate views on IDE: Adodc3's filter by the code to delete leaves Adodc2's search
    // filter, and so the grid, untouched.
    Adodc2 = m_store.open(QStringLiteral("IDE"));
    Adodc3 = m_store.open(QStringLiteral("IDE"));
    Adodc4 = m_store.open(QStringLiteral("Answer"));
    BoundField::bind(Text1, Adodc1, QStringLiteral("TH"));
    m_rows = std::make_unique<PagedRows>(Adodc2, QStringList{Code, QStringLiteral("FName"), QStringLiteral("LName"),
                                                             QStringLiteral("Group")});
    DataGrid1->setRows(m_rows.get());
    DataCombo6->setNames(Adodc2, QStringLiteral("FName"));
    DataCombo1->setNames(Adodc2, QStringLiteral("LName"));
}

void FrmCode::reject()
{
    // Esc takes the exit button's path, so the window closes the same way either way.
    Command6->click();
}

void FrmCode::search(SearchList *chosen, const QString &field, const QString &text)
{
    // Emptying the other lists starts no search: the one chosen last applies.
    for (SearchList *list : {DataCombo6, DataCombo1, Combo3}) {
        if (list != chosen)
            list->emptyQuietly();
    }
    Adodc2->setFilter(field, text); // the text is compared literally
    // Kept so that exportSubjects can repeat the search the grid shows.
    m_search = {field, text};
    showRows();
}

void FrmCode::showAllSubjects()
{
    Adodc2->refresh();
    showRows();
}

// The failure check runs before and after reload: the first catches a failed filter or refresh,
// the second a failure during the reload itself.
void FrmCode::showRows()
{
    // A read the file refuses is shown, and the grid shows no rows: never
    // "nobody has this name".
    if (!Adodc2->failed())
        m_rows->reload();
    if (Adodc2->failed()) {
        m_rows->clear();
        StoreMessages::reportFailure(this, Adodc2);
    }
    // Called in every case, so after a failure the grid shows the cleared rows, not stale ones.
    DataGrid1->rowsReset();
}

// Checks the typed code step by step: empty, a failed read, not found, then the answer row. It
// then asks for confirmation and writes both removals in one store write. Every way out refreshes
// the views it filtered, so none stays filtered by the code.
void FrmCode::deleteSubject()
{
    const QString code = Text5->text();
    if (code.isEmpty()) {
        Dialogs::ShowNotice(this, DirectoryText::CodeMissing());
        return;
    }
    Adodc3->setFilter(Code, code);
    // The count is read only from a view that did not fail, and before reportFailure, which
    // reports and returns true on failure.
    const int found = Adodc3->failed() ? 0 : Adodc3->recordCount();
    if (StoreMessages::reportFailure(this, Adodc3)) {
        Adodc3->refresh();
        return;
    }
    if (found == 0) {
        Dialogs::ShowNotice(this, DirectoryText::NoSuchCode());
        Adodc3->refresh();
        return;
    }
    Adodc4->setFilter(Code, code);
    if (StoreMessages::reportFailure(this, Adodc4)) {
        Adodc4->refresh();
        Adodc3->refresh();
        return;
    }

    const Dialogs::Answer answer = Dialogs::message(this, DirectoryText::ConfirmDelete(), Program::applicationTitle(),
                                                    Dialogs::Icon::None, Dialogs::Buttons::YesNo);
    // On No the grid goes back to every subject: Adodc2 is refreshed along with the delete views
    // and the rows are read again.
    if (answer != Dialogs::Answer::Yes) {
        Adodc2->refresh();
        Adodc3->refresh();
        Adodc4->refresh();
        showRows();
        return;
    }

    // The subject's IDE row and its Answer row (when it has one) go together
    // or not at all.
    using Change = AssessmentStore::Change;
    // The remove acts on Adodc3's current row, the one the code filter found.
    QList<Change> changes{Change::remove(Adodc3)};
    // A subject may have no Answer row; then only its IDE row is removed.
    if (Adodc4->hasCurrent())
        changes << Change::remove(Adodc4);
    if (!m_store.write(changes)) {
        StoreMessages::reportFailure(this, Adodc3); // nothing was deleted; the code stays typed
        Adodc4->refresh();
        Adodc3->refresh();
        showAllSubjects();
        return;
    }
    Dialogs::ShowNotice(this, DirectoryText::Deleted());
    // Emptied and focused so the next code can be typed at once.
    Text5->clear();
    Text5->setFocus();
    Adodc4->refresh();
    Adodc3->refresh();
    showAllSubjects();
    // The name lists are reloaded so the deleted subject's names leave them.
    DataCombo6->reloadQuietly();
    DataCombo1->reloadQuietly();
}

void FrmCode::openDeleted()
{
    // FrmDeleted shares this window's store and skin by reference; as a child it closes and frees
    // itself before this window is gone.
    FrmDeleted *window = FrmDeleted::showModal(this, m_store, *m_skin);
    // A subject brought back is in the grid and the name lists at once.
    connect(window, &FrmDeleted::broughtBack, this, [this] {
        Adodc3->refresh();
        Adodc4->refresh();
        showAllSubjects();
        DataCombo6->reloadQuietly();
        DataCombo1->reloadQuietly();
    });
}

void FrmCode::exportSubjects()
{
    QString type;
    const QString path =
        Dialogs::saveFileOfType(this, DirectoryText::ExportDialogTitle(),
                                QDir(Dialogs::documentsFolder()).filePath(DirectoryText::ExportProposedName()),
                                DirectoryText::ExportFileTypes(), &type);
    // An empty path means the operator cancelled the dialog; nothing is exported.
    if (path.isEmpty())
        return;

    Export::Request request;
    // The directory's database: its file, or (on a server, which has no
    // file) the database the setting names.
    request.database = m_store.filePath();
    request.target = path;
    // A name that ends in one of the types' extensions says its format;
    // any other name has the type chosen in the dialog.
    request.format = Export::formatOf(path);
    // The dialog's chosen type is used only when the path's extension gives no format.
    if (!request.format)
        request.format = Export::formatOf(type);
    // The subjects the grid shows.
    if (Adodc2->isFiltered())
        request.search = m_search;

    // On the stack, and the lambda holds it by reference. This holds because exportSubjects runs
    // to its end within this function, before the dialog is destroyed.
    ExportProgress progress(this, path, *m_skin);
    request.progress = [&progress](const Export::Progress &step) { return progress.advance(step); };
    // Pages small enough that the windows answer between them.
    request.pageRows = 500;
    progress.show();
    // A first step before any row is written, so the window is drawn and counting before the first
    // page.
    progress.advance({});
    const Export::Result result = Export::exportSubjects(request);
    // Hidden by hand, since the dialog refuses to close itself; it is destroyed when the function
    // returns.
    progress.hide();
    // A cancelled export is reported with the information icon, like a success; every other
    // outcome gets the warning icon.
    Dialogs::message(this, result.message(), DirectoryText::ExportOutcomeTitle(),
                     result.ok() || result.outcome == Export::Result::Cancelled ? Dialogs::Icon::Information
                                                                                : Dialogs::Icon::Warning);
}
