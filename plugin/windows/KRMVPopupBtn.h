// The settings window's pop-up button: Ctrl-W (the desktop's close-window
// key) closes the window the button is in, as it would with the focus
// anywhere else in the window; every other key is handled as usual.
#pragma once

#include <QComboBox>

class KRMVPopupBtn : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

  // The index of the first item whose tag (Qt::UserRole data) is `tag`, or -1.
  int indexOfTag(int tag) const { return findData(tag); }
  // Selects the item with that tag; when there is none, nothing is selected
  // (index -1, an empty button) and the result is false.
  bool selectItemWithTag(int tag);
  // The selected item's tag, -1 when nothing is selected.
  int selectedTag() const;
  // Appends an item with `tag`.
  void addItemWithTag(const QString& title, int tag) { addItem(title, tag); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
