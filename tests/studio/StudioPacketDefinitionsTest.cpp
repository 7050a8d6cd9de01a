// The studio's own set of packet definitions: it starts as the shipped one, a definition made
// with the form is kept in the file, and a damaged file is named and left alone.
#include <gtest/gtest.h>

#include <QLabel>

#include "base/VelorBase.h"
#include "gui/TPacketDefinitionDialog.h"
#include "studio/StudioTestSupport.h"
#include "studio/core/TStudioPacketDefinitions.h"

namespace {

TEST(StudioPacketDefinitions, StartAsShippedAndKeepWhatTheFormMakes) {
  velor_test::StudioTestFolder folder;
  const QString file = TStudioPacketDefinitions::strGetDefaultFile();
  ASSERT_EQ(file.toStdString(), folder.Path("config/velor-nms/packets.xml"));
  const std::size_t shipped = TPacketDefinitionSet::Shipped().Definitions().size();
  TStudioPacketSet in_use;
  ASSERT_EQ(in_use.Set().Definitions().size(), shipped);
  TStudioPacketDefinitions dialog(&in_use, nullptr, file);
  ASSERT_EQ(dialog.GetSet().Definitions().size(), shipped);
  EXPECT_TRUE(dialog.strGetMessage().isEmpty()) << "no file yet is no fault";

  TPacketDefinition mine = *TPacketDefinitionSet::Shipped().pFind("NmsFrame");
  mine.strName = "MyFrame";
  TPacketDefinitionDialog* form = dialog.pEdit(QString());
  form->vSetDefinition(mine);
  form->accept();
  ASSERT_NE(dialog.GetSet().pFind("MyFrame"), nullptr);
  ASSERT_TRUE(dialog.bSave()) << dialog.strGetMessage().toStdString();

  QString error;
  const TPacketDefinitionSet kept = TStudioPacketDefinitions::LoadSet(file, error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(kept.Definitions().size(), shipped + 1);
  EXPECT_NE(kept.pFind("MyFrame"), nullptr);
  // The set in use (which the traffic view decodes with) is the saved one from now on.
  EXPECT_NE(in_use.Set().pFind("MyFrame"), nullptr);
}

TEST(StudioPacketDefinitions, ADamagedFileIsNamedAndLeftAsItIs) {
  velor_test::StudioTestFolder folder;
  const String path = folder.Path("packets.xml");
  WriteFileBytes(path, "<PACKET_DEFINITIONS><DEFINITION><NAME>Cut");
  const QString file = QString::fromStdString(path);
  QString error;
  const TPacketDefinitionSet set = TStudioPacketDefinitions::LoadSet(file, error);
  EXPECT_EQ(set.Definitions().size(), TPacketDefinitionSet::Shipped().Definitions().size()) << "the shipped ones serve";
  EXPECT_TRUE(error.contains("packets.xml' are not used")) << error.toStdString();
  TStudioPacketDefinitions dialog(nullptr, nullptr, file);
  EXPECT_EQ(dialog.strGetMessage(), error);
  EXPECT_EQ(ReadFileBytes(path), "<PACKET_DEFINITIONS><DEFINITION><NAME>Cut");
}

}  // namespace
