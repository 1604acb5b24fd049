/*
 * Builds a phone page where the user picks a provider type and a letter from two grids of toggle
 * buttons. Rebuild refills both grids from the session's type catalogue and clears any choice. A
 * tap on a button selects it and unselects the previous one in the same grid. Once both a type and
 * a letter are chosen, every further choice calls OnChosen, and ChosenProvider then gives the
 * chosen type's provider index.
 */
#include "screens/phonehcppage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <mutex>

#include "model/ruvoobjectunit.h"
#include "screens/phoneparts.h"
#include "screens/screenkit.h"

TPhoneHCPPage::TPhoneHCPPage(QWidget *parent) : QWidget(parent)
{
  QVBoxLayout *v = phone::ScrollingPage(this, QStringLiteral("HCPType"), QStringLiteral("HCP"), QStringLiteral("hcptabscroll"),
                                         QStringLiteral("hcptabcontent"));
  QWidget *content = v->parentWidget();

  v->addWidget(phone::SectionTitle(QStringLiteral("HCP Type"), QStringLiteral("hcptitle"), content));
  fHCPGrid = new QWidget(content);
  fHCPGrid->setObjectName(QStringLiteral("hcpgrid"));
  fHCPGrid->setAccessibleName(QStringLiteral("HCP types"));
  fHCPLayout = new QGridLayout(fHCPGrid);
  fHCPLayout->setContentsMargins(4, 4, 4, 8);
  fHCPLayout->setHorizontalSpacing(4);
  fHCPLayout->setVerticalSpacing(8);
  // These heights hold until Rebuild sets them: one row of types at 48 pixels and three rows of
  // letters at 42 pixels each, plus the margins.
  fHCPGrid->setFixedHeight(1 * 48 + 8);
  v->addWidget(fHCPGrid);

  v->addWidget(phone::SectionTitle(QStringLiteral("Letter"), QStringLiteral("lettertitle"), content));
  fLetterGrid = new QWidget(content);
  fLetterGrid->setObjectName(QStringLiteral("lettergrid"));
  fLetterGrid->setAccessibleName(QStringLiteral("Letters"));
  fLetterLayout = new QGridLayout(fLetterGrid);
  fLetterLayout->setContentsMargins(4, 3, 4, 8);
  fLetterLayout->setHorizontalSpacing(3);
  fLetterLayout->setVerticalSpacing(6);
  fLetterGrid->setFixedHeight(3 * 42 + 6);
  v->addWidget(fLetterGrid);
  v->addStretch(1);

}

void TPhoneHCPPage::Rebuild(TAuditObj *audit)
{
  // Every old button is removed and both choices go back to -1, so a rebuild never keeps a
  // selection.
  phone::ClearLayout(fHCPLayout);
  phone::ClearLayout(fLetterLayout);
  fTypeButtons.clear();
  fProviders.clear();
  fLetterButtons.clear();
  fType = -1;
  fLetter = -1;
  int n = 0;
  if (audit) {
    std::lock_guard<std::recursive_mutex> lock(audit->Lock());  // the catalogue stays put while read
    const auto &types = audit->HCPTypeList();
    for (size_t i = 0; i < types.size(); ++i) {
      THCPTypeObj *type = types[i].get();
      // Placeholder types get no button, so a button's index counts only the types shown: if type
      // 0 is a placeholder, type 1 gets index 0 but keeps the name "hcpbutton1". fProviders is
      // filled in step with fTypeButtons, so both lists share that index.
      if (IsHCPPlaceholder(type))
        continue;
      auto *button = new TToggleButton(QString(), QStringLiteral("hcpbutton%1").arg(i), fHCPGrid);
      button->setFixedHeight(40);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setAccessibleName(type->HCPName());
      button->setToolTip(type->HCPName());
      auto *inner = new QHBoxLayout(button);
      inner->setContentsMargins(8, 0, 0, 0);
      inner->setSpacing(0);
      auto *label = new QLabel(type->HCPName(), button);
      label->setObjectName(button->objectName() + QStringLiteral("label"));
      QFont f = label->font();
      f.setPointSize(11);
      label->setFont(f);
      label->setStyleSheet(QStringLiteral("color: black; background: transparent; border: none;"));
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // The label and the swatch holder let mouse events through, so a tap anywhere on the button
      // presses it.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto *holder = new QWidget(button);
      holder->setFixedWidth(28);
      holder->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto *holderLayout = new QHBoxLayout(holder);
      holderLayout->setContentsMargins(0, 0, 0, 0);
      auto *swatch = new QFrame(holder);
      swatch->setObjectName(button->objectName() + QStringLiteral("swatch"));
      swatch->setFixedSize(14, 14);
      const QColor colour = screenkit::ColorFromText(type->Color());
      swatch->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour.name(QColor::HexArgb)));
      swatch->setProperty("swatchColor", colour);
      holderLayout->addWidget(swatch, 0, Qt::AlignCenter);
      inner->addWidget(label, 1);
      inner->addWidget(holder);
      phone::ShowSelected(button, false);
      const int index = static_cast<int>(fTypeButtons.size());
      connect(button, &QPushButton::clicked, this, [this, index] { ChooseType(index); });
      // Types fill two columns row by row: the fifth type, n 4, goes to row 2, column 0.
      fHCPLayout->addWidget(button, n / 2, n % 2);
      button->show();  // at once, not on the next pass of the event loop
      fTypeButtons.push_back(button);
      fProviders.push_back(type->ProviderIndex());
      ++n;
    }
  }
  if (n > 0) {
    fHCPLayout->setColumnStretch(0, 1);
    fHCPLayout->setColumnStretch(1, 1);
  }
  // Example: 5 types need 3 rows, 3*48+8 = 152 pixels; with none the grid keeps one row, 56
  // pixels.
  fHCPGrid->setFixedHeight(qMax(1, (n + 1) / 2) * 48 + 8);

  // 24 letters, A to X, eight to a row: k 10, the letter K, goes to row 1, column 2.
  for (int k = 0; k < 24; ++k) {
    const QString letter = QString(QChar(65 + k));
    auto *button = new TToggleButton(letter, QStringLiteral("letter") + letter, fLetterGrid);
    button->setFixedHeight(36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumWidth(24);
    button->setAccessibleName(QStringLiteral("Letter ") + letter);
    phone::ShowSelected(button, false);
    connect(button, &QPushButton::clicked, this, [this, k] { ChooseLetter(k); });
    fLetterLayout->addWidget(button, k / 8, k % 8);
    button->show();
    fLetterButtons.push_back(button);
  }
  fLetterGrid->setFixedHeight(3 * 42 + 6);
}

void TPhoneHCPPage::ClearChoice()
{
  if (fType >= 0)
    phone::ShowSelected(fTypeButtons[fType], false);
  if (fLetter >= 0)
    phone::ShowSelected(fLetterButtons[fLetter], false);
  fType = -1;
  fLetter = -1;
}

// Without a chosen type the provider is 0.
int TPhoneHCPPage::ChosenProvider() const { return fType >= 0 ? fProviders[fType] : 0; }

void TPhoneHCPPage::ChooseType(int n)
{
  // A repeated tap on the chosen button keeps it selected and still reaches CheckComplete.
  if (fType >= 0 && fType != n)
    phone::ShowSelected(fTypeButtons[fType], false);
  fType = n;
  phone::ShowSelected(fTypeButtons[n], true);
  CheckComplete();
}

void TPhoneHCPPage::ChooseLetter(int k)
{
  if (fLetter >= 0 && fLetter != k)
    phone::ShowSelected(fLetterButtons[fLetter], false);
  fLetter = k;
  phone::ShowSelected(fLetterButtons[k], true);
  CheckComplete();
}

void TPhoneHCPPage::CheckComplete()
{
  if (fType >= 0 && fLetter >= 0 && OnChosen)
    OnChosen();
}
