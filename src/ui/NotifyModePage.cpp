/*
 * Builds the Notify mode page and keeps its controls and a CNotifyMode record in step. ReadRecord
 * loads the record, and FillControls copies it into the controls under m_loading, so the toggled
 * and textChanged signals that filling raises change nothing. After that, each handler copies its
 * one control into the record and ends in Changed, which re-runs UpdateEnables and sets
 * m_modified. OnSheetOk saves only when that flag is set. Which controls are enabled is worked out
 * from three check boxes each time and is not stored.
 */
#include "ui/NotifyModePage.h"

#include "ui/DialogHooks.h"
#include "ui/DialogText.h"
#include "ui/UiTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Creates any widget whose constructor takes a text and a parent, looking the text up by its
// EUiText key and giving the widget an object name so it can be found by name.
template <class T>
T* MakeControl(QWidget* parent, EUiText text, const char* name)
{
    auto* control = new T(UiText(text), parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

} // namespace

CNotifyModePage::CNotifyModePage(QWidget* parent)
    : CPreferencesPage(parent)
{
    m_popupCheck = MakeControl<QCheckBox>(this, EUiText::NotifyPopup, "popupCheck");
    m_subjectCheck = MakeControl<QCheckBox>(this, EUiText::NotifyShowSubject, "subjectCheck");

    // The list's settings, framed together under "Show subject".
    auto* frame = new QGroupBox(this);
    m_onlyNewRadio = MakeControl<QRadioButton>(frame, EUiText::NotifyOnlyNew, "onlyNewRadio");
    m_allRadio = MakeControl<QRadioButton>(frame, EUiText::NotifyAll, "allRadio");
    m_allowDeleteCheck =
        MakeControl<QCheckBox>(frame, EUiText::NotifyAllowDelete, "allowDeleteCheck");
    // The group makes the two radios exclusive. Checking one unchecks the other, so both handlers
    // run, and both store the same m_onlyNew.
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_onlyNewRadio);
    radios->addButton(m_allRadio);
    auto* frameGrid = new QGridLayout(frame);
    frameGrid->addWidget(m_onlyNewRadio, 0, 0);
    frameGrid->addWidget(m_allRadio, 1, 0);
    frameGrid->addWidget(m_allowDeleteCheck, 0, 1);
    frameGrid->setColumnStretch(1, 1);
    frameGrid->setHorizontalSpacing(24);

    m_desktopCheck = MakeControl<QCheckBox>(this, EUiText::NotifyDesktop, "desktopCheck");
    m_playWavCheck = MakeControl<QCheckBox>(this, EUiText::NotifyPlayWav, "playWavCheck");
    m_wavEdit = new QLineEdit(this);
    m_wavEdit->setObjectName(QStringLiteral("wavEdit"));
    // The field is wide enough for about 36 average characters of path; the button beside it is as
    // wide as its text plus 24 pixels.
    m_wavEdit->setMinimumWidth(m_wavEdit->fontMetrics().averageCharWidth() * 36);
    m_browseButton = MakeControl<QPushButton>(this, EUiText::Browse, "wavBrowseButton");
    m_browseButton->setAutoDefault(false);
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(m_browseButton->text()) + 24);

    // The settings of the window sit indented under "Popup window", as they
    // apply only to it.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    auto* windowSettings = new QVBoxLayout;
    // The indicator width plus the label spacing lines the indented controls up under the text of
    // "Popup window", not under its box.
    windowSettings->setContentsMargins(indent, 0, 0, 0);
    windowSettings->addWidget(m_subjectCheck);
    windowSettings->addWidget(frame);

    auto* wavRow = new QHBoxLayout;
    wavRow->addWidget(m_playWavCheck);
    wavRow->addWidget(m_wavEdit, 1);
    wavRow->addWidget(m_browseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_popupCheck);
    layout->addLayout(windowSettings);
    layout->addWidget(m_desktopCheck);
    layout->addSpacing(8);
    layout->addLayout(wavRow);
    layout->addStretch(1);

    // Tab order follows the layout from top to bottom and passes through the framed list settings
    // before the desktop check.
    setTabOrder(m_popupCheck, m_subjectCheck);
    setTabOrder(m_subjectCheck, m_onlyNewRadio);
    setTabOrder(m_onlyNewRadio, m_allRadio);
    setTabOrder(m_allRadio, m_allowDeleteCheck);
    setTabOrder(m_allowDeleteCheck, m_desktopCheck);
    setTabOrder(m_desktopCheck, m_playWavCheck);
    setTabOrder(m_playWavCheck, m_wavEdit);
    setTabOrder(m_wavEdit, m_browseButton);

    connect(m_popupCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnPopupWindow);
    connect(m_subjectCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnShowSubject);
    connect(m_onlyNewRadio, &QRadioButton::toggled, this, &CNotifyModePage::OnOnlyNew);
    connect(m_allRadio, &QRadioButton::toggled, this, &CNotifyModePage::OnAll);
    connect(m_allowDeleteCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnAllowDelete);
    connect(m_desktopCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnDesktopNotification);
    connect(m_playWavCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnPlayWav);
    connect(m_browseButton, &QPushButton::clicked, this, &CNotifyModePage::OnBrowseWav);
    connect(m_wavEdit, &QLineEdit::textChanged, this, &CNotifyModePage::OnWavPathChange);
}

void CNotifyModePage::ReadRecord()
{
    // Both flags start cleared, so only edits made after this load count as changes.
    m_loading = false;
    m_modified = false;
    m_notifyMode.Load();
    FillControls();
}

void CNotifyModePage::OnSheetOk()
{
    if (m_modified)
        m_notifyMode.Save();
}

bool CNotifyModePage::FillControls()
{
    // Filling fires the handlers through their signals, and m_loading makes each of them return.
    // Filling therefore never marks the record modified, and the enables are set once by the
    // explicit call below.
    m_loading = true;
    m_popupCheck->setChecked(m_notifyMode.m_popupWindow);
    m_subjectCheck->setChecked(m_notifyMode.m_showSubject);
    m_onlyNewRadio->setChecked(m_notifyMode.m_onlyNew);
    // Both radios are set from one flag, so the record's m_onlyNew decides which one is checked.
    m_allRadio->setChecked(!m_notifyMode.m_onlyNew);
    m_allowDeleteCheck->setChecked(m_notifyMode.m_allowDelete);
    m_desktopCheck->setChecked(m_notifyMode.m_desktopNotification);
    m_playWavCheck->setChecked(m_notifyMode.m_playWav);
    m_wavEdit->setText(QString::fromStdString(m_notifyMode.GetWavFile()));
    UpdateEnables();
    m_loading = false;
    return true;
}

void CNotifyModePage::UpdateEnables()
{
    const bool popup = m_popupCheck->isChecked();
    // The list settings need both checks: with "Popup window" off they are disabled even when
    // "Show subject" stays ticked. Disabling keeps each control's checked state.
    const bool list = popup && m_subjectCheck->isChecked();
    const bool wav = m_playWavCheck->isChecked();
    m_subjectCheck->setEnabled(popup);
    m_onlyNewRadio->setEnabled(list);
    m_allRadio->setEnabled(list);
    m_allowDeleteCheck->setEnabled(list);
    m_wavEdit->setEnabled(wav);
    m_browseButton->setEnabled(wav);
}

void CNotifyModePage::Changed()
{
    UpdateEnables();
    m_modified = true;
}

void CNotifyModePage::OnPopupWindow()
{
    if (m_loading)
        return;
    m_notifyMode.m_popupWindow = m_popupCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnShowSubject()
{
    if (m_loading)
        return;
    m_notifyMode.m_showSubject = m_subjectCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnOnlyNew()
{
    if (m_loading)
        return;
    m_notifyMode.m_onlyNew = m_onlyNewRadio->isChecked();
    Changed();
}

void CNotifyModePage::OnAll()
{
    if (m_loading)
        return;
    m_notifyMode.m_onlyNew = !m_allRadio->isChecked();
    Changed();
}

void CNotifyModePage::OnAllowDelete()
{
    if (m_loading)
        return;
    m_notifyMode.m_allowDelete = m_allowDeleteCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnDesktopNotification()
{
    if (m_loading)
        return;
    m_notifyMode.m_desktopNotification = m_desktopCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnPlayWav()
{
    if (m_loading)
        return;
    m_notifyMode.m_playWav = m_playWavCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnBrowseWav()
{
    const QString path = CDialogHooks::ChooseOpenFile(
        this, QString::fromStdString(m_notifyMode.GetWavFile()), UiText(EUiText::NotifyWavFilter));
    // An empty path leaves the record and the field as they were.
    if (path.isEmpty())
        return;
    // The chosen path is stored as returned. The field is then rewritten under m_loading, so
    // OnWavPathChange does not store it a second time in trimmed form.
    m_notifyMode.SetWavFile(path.toStdString());
    m_loading = true;
    m_wavEdit->setText(path);
    m_loading = false;
    Changed();
}

void CNotifyModePage::OnWavPathChange()
{
    if (m_loading)
        return;
    // Typed text is stored trimmed, while the field keeps what was typed.
    m_notifyMode.SetWavFile(TrimmedText(m_wavEdit->text()));
    Changed();
}
