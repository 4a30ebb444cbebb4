/*
 * Keeps a combo box's selection in terms of item tags and turns one key combination into a window
 * close.
 */
#include "KRMVPopupBtn.h"

#include <QKeyEvent>

bool KRMVPopupBtn::selectItemWithTag(int tag) {
  const int index = indexOfTag(tag);
  setCurrentIndex(index);
  return index >= 0;
}

int KRMVPopupBtn::selectedTag() const {
  const QVariant tag = currentData();
  return tag.isValid() ? tag.toInt() : -1;
}

void KRMVPopupBtn::keyPressEvent(QKeyEvent* e) {
  // Ctrl-Shift-W falls through to the combo box.
  if (e->key() == Qt::Key_W && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    if (QWidget* w = window()) w->close();
    e->accept();
    return;
  }
  QComboBox::keyPressEvent(e);
}
