// The packet definition form driven as a user would: blocks built with the buttons and the
// fields, the sample decoded at every change, an invalid definition listed and refused, and
// the shipped frame definition showing a frame's fields (and a damaged CRC) in its tree.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>

#include "gui/TPacketDefinitionDialog.h"

namespace {

template <class T>
T* pFind(QWidget& dialog, const QString& accessibleName) {
  for (T* widget : dialog.findChildren<T*>())
    if (widget->accessibleName() == accessibleName) return widget;
  ADD_FAILURE() << "no control named " << accessibleName.toStdString();
  return nullptr;
}

QPushButton* pSave(QWidget& dialog) { return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save); }

/// "Name = value" of every item of the tree, depth first, children indented by two blanks.
QStringList TreeLines(const QTreeWidget& tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    for (int i = 0; i < item->childCount(); ++i) {
      QTreeWidgetItem* child = item->child(i);
      lines << QString(depth * 2, QLatin1Char(' ')) + child->text(0) + QStringLiteral(" = ") + child->text(1);
      walk(child, depth + 1);
    }
  };
  walk(tree.invisibleRootItem(), 0);
  return lines;
}

void vType(QLineEdit* line, const QString& text) {
  line->clear();
  QTest::keyClicks(line, text);
}

void vPick(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
}

}  // namespace

TEST(PacketDefinitionDialog, BuildsADefinitionDecodesLiveAndRefusesInvalidOnes) {
  TPacketDefinitionDialog dialog;
  dialog.show();
  vType(pFind<QLineEdit>(dialog, "Name"), "Reading");
  auto* add = pFind<QPushButton>(dialog, "Add block");
  auto* block_name = pFind<QLineEdit>(dialog, "Block name");
  auto* type = pFind<QComboBox>(dialog, "Type");
  auto* choices = pFind<QLineEdit>(dialog, "Choices");
  auto* sample = pFind<QLineEdit>(dialog, "Sample (hex)");
  auto* tree = dialog.findChild<QTreeWidget*>("decode");

  // Kind: a choice; Value: a little-endian u16.
  QTest::mouseClick(add, Qt::LeftButton);
  vType(block_name, "Kind");
  vPick(type, "choice");
  vType(choices, "1=temperature, 2=voltage");
  QTest::mouseClick(add, Qt::LeftButton);
  vType(block_name, "Value");
  vPick(type, "u16");
  vPick(pFind<QComboBox>(dialog, "Byte order"), "little-endian");
  QTest::keyClicks(sample, "02 34 12");
  EXPECT_EQ(TreeLines(*tree), QStringList({"Kind = voltage (0x02)", "Value = 4660"}));
  EXPECT_TRUE(dialog.strGetProblemText().isEmpty());
  EXPECT_TRUE(pSave(dialog)->isEnabled());

  // The sample follows every edit: two bytes short now, and the block is named.
  vPick(type, "u32");
  EXPECT_EQ(dialog.strGetDecodeText().toStdString(), "block \"Value\": too short (needs 4 bytes, 2 bytes left)");

  // Invalid: two blocks of one name; Save is disabled and accepting does nothing.
  vPick(type, "u16");
  vType(block_name, "Kind");
  EXPECT_EQ(dialog.strGetProblemText().toStdString(), "Kind: another block has the same name");
  EXPECT_FALSE(pSave(dialog)->isEnabled());
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  vType(block_name, "Value");
  // A choice list that does not read, then no choices at all.
  dialog.vSelectBlock(0);
  vType(choices, "1=temperature, voltage");
  EXPECT_EQ(dialog.strGetProblemText().toStdString(), "Choices: \"voltage\" is not VALUE=NAME");
  EXPECT_FALSE(pSave(dialog)->isEnabled());
  vType(choices, "");
  EXPECT_EQ(dialog.strGetProblemText().toStdString(), "Kind: the choice field has no choices");
  EXPECT_FALSE(pSave(dialog)->isEnabled());
  vType(choices, "1=temperature, 0x02=voltage");

  // Valid again: Save closes the dialog with the definition as built.
  ASSERT_TRUE(pSave(dialog)->isEnabled()) << dialog.strGetProblemText().toStdString();
  QTest::mouseClick(pSave(dialog), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const TPacketDefinition& built = dialog.GetDefinition();
  EXPECT_EQ(built.strName, "Reading");
  ASSERT_EQ(built.Blocks.size(), 2u);
  EXPECT_EQ(built.Blocks[0].tdType, TdBlockType::CHOICE);
  EXPECT_EQ(built.Blocks[0].Choices, (std::vector<TPacketChoice>{{1, "temperature"}, {2, "voltage"}}));
  EXPECT_EQ(built.Blocks[1].strName, "Value");
  EXPECT_EQ(built.Blocks[1].tdType, TdBlockType::U16);
  EXPECT_EQ(built.Blocks[1].tdOrder, TdByteOrder::LITTLE);
}

TEST(PacketDefinitionDialog, ReordersAndRemovesBlocks) {
  TPacketDefinitionDialog dialog;
  TPacketDefinition definition;
  definition.strName = "Order";
  for (const char* name : {"A", "B", "C"}) {
    TPacketBlock block;
    block.strName = name;
    definition.Blocks.push_back(block);
  }
  dialog.vSetDefinition(definition);
  dialog.vSetSample("01 02 03");
  auto names = [&] {
    QString list;
    for (const auto& block : dialog.GetDefinition().Blocks) list += QString::fromStdString(block.strName);
    return list;
  };
  auto* up = pFind<QPushButton>(dialog, "Move up");
  auto* down = pFind<QPushButton>(dialog, "Move down");
  dialog.vSelectBlock(0);
  EXPECT_FALSE(up->isEnabled());
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(names(), "BAC");
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(names(), "BCA");
  EXPECT_FALSE(down->isEnabled());  // A is last now
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(names(), "BAC");
  QTest::mouseClick(pFind<QPushButton>(dialog, "Remove block"), Qt::LeftButton);
  EXPECT_EQ(names(), "BC");
  // The table and the decode follow: B = 1, C = 2, one byte left over.
  auto* table = dialog.findChild<QTableWidget*>("blocks");
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(1, 0)->text(), "C");
  EXPECT_EQ(TreeLines(*dialog.findChild<QTreeWidget*>("decode")),
            QStringList(
                {"B = 1", "C = 2", "Not decoded: block \"Order\": bytes left over (1 byte after the last block) = "}));
}

TEST(PacketDefinitionDialog, ShowsAFrameOfTheShippedDefinitionsAndItsDamagedCrc) {
  const TPacketDefinitionSet& shipped = TPacketDefinitionSet::Shipped();
  TPacketDefinitionDialog dialog(nullptr, &shipped);
  dialog.vSetDefinition(*shipped.pFind("NmsFrame"));
  EXPECT_TRUE(pSave(dialog)->isEnabled()) << dialog.strGetProblemText().toStdString();
  // A GETVAL of 1.3100 from address 1 to address 2, as the tools send it.
  dialog.vSetSample("02 00 0B 00 00 00 00 02 00 01 00 3A 1C 1C DF DC");
  const QStringList lines = TreeLines(*dialog.findChild<QTreeWidget*>("decode"));
  EXPECT_TRUE(lines.contains("  DestAddr = 0x0002")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("  Command = GETVAL (0x3A)"));
  EXPECT_TRUE(lines.contains("    NmsID = 1.3100"));
  EXPECT_TRUE(lines.contains("Crc = 0xDFDC (good)"));
  EXPECT_TRUE(dialog.strGetDecodeText().isEmpty());
  dialog.vSetSample("02 00 0B 00 00 00 00 02 00 01 00 3A 1C 1C DF DD");
  EXPECT_EQ(dialog.strGetDecodeText().toStdString(),
            "block \"Crc\": CRC mismatch (0xDFDD on the line, 0xDFDC computed)");
}
