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
    m_pPopupCheck = MakeControl<QCheckBox>(this, EUiText::NotifyPopup, "popupCheck");
    m_pSubjectCheck = MakeControl<QCheckBox>(this, EUiText::NotifyShowSubject, "subjectCheck");

    // The list's settings, framed together under "Show subject".
    auto* frame = new QGroupBox(this);
    m_pOnlyNewRadio = MakeControl<QRadioButton>(frame, EUiText::NotifyOnlyNew, "onlyNewRadio");
    m_pAllRadio = MakeControl<QRadioButton>(frame, EUiText::NotifyAll, "allRadio");
    m_pAllowDeleteCheck =
        MakeControl<QCheckBox>(frame, EUiText::NotifyAllowDelete, "allowDeleteCheck");
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_pOnlyNewRadio);
    radios->addButton(m_pAllRadio);
    auto* frameGrid = new QGridLayout(frame);
    frameGrid->addWidget(m_pOnlyNewRadio, 0, 0);
    frameGrid->addWidget(m_pAllRadio, 1, 0);
    frameGrid->addWidget(m_pAllowDeleteCheck, 0, 1);
    frameGrid->setColumnStretch(1, 1);
    frameGrid->setHorizontalSpacing(24);

    m_pDesktopCheck = MakeControl<QCheckBox>(this, EUiText::NotifyDesktop, "desktopCheck");
    m_pPlayWavCheck = MakeControl<QCheckBox>(this, EUiText::NotifyPlayWav, "playWavCheck");
    m_pWavEdit = new QLineEdit(this);
    m_pWavEdit->setObjectName(QStringLiteral("wavEdit"));
    m_pWavEdit->setMinimumWidth(m_pWavEdit->fontMetrics().averageCharWidth() * 36);
    m_pBrowseButton = MakeControl<QPushButton>(this, EUiText::Browse, "wavBrowseButton");
    m_pBrowseButton->setAutoDefault(false);
    m_pBrowseButton->setFixedWidth(
        m_pBrowseButton->fontMetrics().horizontalAdvance(m_pBrowseButton->text()) + 24);

    // The settings of the window sit indented under "Popup window", as they
    // apply only to it.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    auto* windowSettings = new QVBoxLayout;
    windowSettings->setContentsMargins(indent, 0, 0, 0);
    windowSettings->addWidget(m_pSubjectCheck);
    windowSettings->addWidget(frame);

    auto* wavRow = new QHBoxLayout;
    wavRow->addWidget(m_pPlayWavCheck);
    wavRow->addWidget(m_pWavEdit, 1);
    wavRow->addWidget(m_pBrowseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pPopupCheck);
    layout->addLayout(windowSettings);
    layout->addWidget(m_pDesktopCheck);
    layout->addSpacing(8);
    layout->addLayout(wavRow);
    layout->addStretch(1);

    setTabOrder(m_pPopupCheck, m_pSubjectCheck);
    setTabOrder(m_pSubjectCheck, m_pOnlyNewRadio);
    setTabOrder(m_pOnlyNewRadio, m_pAllRadio);
    setTabOrder(m_pAllRadio, m_pAllowDeleteCheck);
    setTabOrder(m_pAllowDeleteCheck, m_pDesktopCheck);
    setTabOrder(m_pDesktopCheck, m_pPlayWavCheck);
    setTabOrder(m_pPlayWavCheck, m_pWavEdit);
    setTabOrder(m_pWavEdit, m_pBrowseButton);

    connect(m_pPopupCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnPopupWindow);
    connect(m_pSubjectCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnShowSubject);
    connect(m_pOnlyNewRadio, &QRadioButton::toggled, this, &CNotifyModePage::OnOnlyNew);
    connect(m_pAllRadio, &QRadioButton::toggled, this, &CNotifyModePage::OnAll);
    connect(m_pAllowDeleteCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnAllowDelete);
    connect(m_pDesktopCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnDesktopNotification);
    connect(m_pPlayWavCheck, &QCheckBox::toggled, this, &CNotifyModePage::OnPlayWav);
    connect(m_pBrowseButton, &QPushButton::clicked, this, &CNotifyModePage::OnBrowseWav);
    connect(m_pWavEdit, &QLineEdit::textChanged, this, &CNotifyModePage::OnWavPathChange);
}

void CNotifyModePage::ReadRecord()
{
    m_bLoading = false;
    m_bModified = false;
    m_notifyMode.Load();
    FillControls();
}

void CNotifyModePage::OnSheetOk()
{
    if (m_bModified)
        m_notifyMode.Save();
}

bool CNotifyModePage::FillControls()
{
    m_bLoading = true;
    m_pPopupCheck->setChecked(m_notifyMode.m_bPopupWindow);
    m_pSubjectCheck->setChecked(m_notifyMode.m_bShowSubject);
    m_pOnlyNewRadio->setChecked(m_notifyMode.m_bOnlyNew);
    m_pAllRadio->setChecked(!m_notifyMode.m_bOnlyNew);
    m_pAllowDeleteCheck->setChecked(m_notifyMode.m_bAllowDelete);
    m_pDesktopCheck->setChecked(m_notifyMode.m_bDesktopNotification);
    m_pPlayWavCheck->setChecked(m_notifyMode.m_bPlayWav);
    m_pWavEdit->setText(QString::fromStdString(m_notifyMode.GetWavFile()));
    UpdateEnables();
    m_bLoading = false;
    return true;
}

void CNotifyModePage::UpdateEnables()
{
    const bool popup = m_pPopupCheck->isChecked();
    const bool list = popup && m_pSubjectCheck->isChecked();
    const bool wav = m_pPlayWavCheck->isChecked();
    m_pSubjectCheck->setEnabled(popup);
    m_pOnlyNewRadio->setEnabled(list);
    m_pAllRadio->setEnabled(list);
    m_pAllowDeleteCheck->setEnabled(list);
    m_pWavEdit->setEnabled(wav);
    m_pBrowseButton->setEnabled(wav);
}

void CNotifyModePage::Changed()
{
    UpdateEnables();
    m_bModified = true;
}

void CNotifyModePage::OnPopupWindow()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bPopupWindow = m_pPopupCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnShowSubject()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bShowSubject = m_pSubjectCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnOnlyNew()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bOnlyNew = m_pOnlyNewRadio->isChecked();
    Changed();
}

void CNotifyModePage::OnAll()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bOnlyNew = !m_pAllRadio->isChecked();
    Changed();
}

void CNotifyModePage::OnAllowDelete()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bAllowDelete = m_pAllowDeleteCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnDesktopNotification()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bDesktopNotification = m_pDesktopCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnPlayWav()
{
    if (m_bLoading)
        return;
    m_notifyMode.m_bPlayWav = m_pPlayWavCheck->isChecked();
    Changed();
}

void CNotifyModePage::OnBrowseWav()
{
    const QString path = CDialogHooks::ChooseOpenFile(
        this, QString::fromStdString(m_notifyMode.GetWavFile()), UiText(EUiText::NotifyWavFilter));
    if (path.isEmpty())
        return;
    m_notifyMode.SetWavFile(path.toStdString());
    m_bLoading = true;
    m_pWavEdit->setText(path);
    m_bLoading = false;
    Changed();
}

void CNotifyModePage::OnWavPathChange()
{
    if (m_bLoading)
        return;
    m_notifyMode.SetWavFile(TrimmedText(m_pWavEdit->text()));
    Changed();
}
