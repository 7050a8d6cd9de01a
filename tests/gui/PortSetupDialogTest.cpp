// The port settings dialog: settings in and out through its controls, saved and restored
// into a new dialog, the port list from a fake device tree (refreshed while shown, the
// user's port kept), the Test button's request, and the keyboard path through every field.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <map>
#include <set>

#include "gui/FakePortTree.h"
#include "gui/TPortSetupDialog.h"
#include "gui/TPortSetupStore.h"

namespace {

class PortSetupDialogTest : public ::testing::Test, protected velor_test::TFakePortTree {
protected:
  void SetUp() override {
    vAddUsbTty("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
    vAddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    vAddUart("ttyS0", "4");
  }
  std::string strById() const { return (Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string(); }
  static QComboBox* pPortCombo(TPortSetupDialog& dialog) { return dialog.findChild<QComboBox*>(); }
  static QPushButton* pButton(TPortSetupDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text().remove('&') == text) return button;
    return nullptr;
  }
  velor_test::TTempFolder _config;
};

TEST_F(PortSetupDialogTest, SettingsGoThroughTheControlsAndAStoreIntoANewDialog) {
  TdPortSetup listed;
  listed.tdLine.strPort = strById();
  listed.tdLine.u32BaudRate = 57600;
  listed.tdLine.u8DataBits = 7;
  listed.tdLine.tdParity = pbOdd;
  listed.tdLine.tdStopBits = sbTwo;
  listed.tdTarget.u16SourceAddress = 1;
  listed.tdTarget.u16DestinationAddress = 4095;
  listed.tdTarget.u8SubUnit = 2;
  listed.tdTarget.u8TimeOut = 12;
  listed.tdTarget.u32Retries = 3;
  TdPortSetup network = listed;
  network.tdLine.strPort = "rfc2217://[::1]:4001";
  network.tdLine.tdParity = pbSpace;
  network.tdLine.u32BaudRate = 256000;
  TdPortSetup typed;
  typed.tdLine.strPort = "/dev/ttyACM7";  // not plugged in now
  typed.tdLine.tdParity = pbMark;

  for (const TdPortSetup& setup : {listed, network, typed, TdPortSetup()}) {
    SCOPED_TRACE(setup.tdLine.strPort);
    TPortSetupDialog dialog(nullptr, Catalog());
    dialog.vSetSetup(setup);
    EXPECT_EQ(dialog.tdGetSetup(), setup);

    std::string error;
    const std::string file = _config / "studio.xml";
    ASSERT_TRUE(TPortSetupStore(file).bSave(dialog.tdGetSetup(), error)) << error;
    TdPortSetup loaded;
    ASSERT_TRUE(TPortSetupStore(file).bLoad(loaded, error)) << error;
    TPortSetupDialog restored(nullptr, Catalog());
    restored.vSetSetup(loaded);
    EXPECT_EQ(restored.tdGetSetup(), setup);
  }

  // A listed port shows its adapter; the setting is its stable by-id path.
  TPortSetupDialog dialog(nullptr, Catalog());
  dialog.vSetSetup(listed);
  EXPECT_EQ(pPortCombo(dialog)->currentText(), "ttyUSB0: FTDI FT232R USB UART (serial A50285BI)");
}

TEST_F(PortSetupDialogTest, ValuesTheControlsCannotHoldAreReadAsTheToolsReadThem) {
  TPortSetupDialog dialog(nullptr, Catalog());
  TdPortSetup odd;
  odd.tdLine.u32BaudRate = 9;  // a rate index: 115200
  odd.tdTarget.u32Retries = 99;
  odd.tdLine.tdParity = static_cast<TdParityBits>(9);
  dialog.vSetSetup(odd);
  const TdPortSetup shown = dialog.tdGetSetup();
  EXPECT_EQ(shown.tdLine.u32BaudRate, 115200u);
  EXPECT_EQ(shown.tdTarget.u32Retries, 10u);
  EXPECT_EQ(shown.tdLine.tdParity, pbNoParity);
  odd.tdLine.u32BaudRate = 300;  // no rate of the port: the tools take 9600
  dialog.vSetSetup(odd);
  EXPECT_EQ(dialog.tdGetSetup().tdLine.u32BaudRate, 9600u);
}

// The frame carries a 12-bit destination and a 4-bit sub-unit: the dialog offers no value
// that would reach another station, however it is typed.
TEST_F(PortSetupDialogTest, TheDeviceFieldsOfferOnlyWhatTheFrameCarries) {
  TPortSetupDialog dialog(nullptr, Catalog());
  const std::map<QString, int> maxima = {
      {"Source address", 65535}, {"Destination address", 4095}, {"Sub-unit", 15}, {"Time-out", 255}, {"Retries", 10}};
  std::map<QString, QSpinBox*> spins;
  for (QSpinBox* spin : dialog.findChildren<QSpinBox*>()) spins[spin->accessibleName()] = spin;
  ASSERT_EQ(spins.size(), maxima.size());
  for (const auto& [name, max] : maxima) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(spins.count(name));
    EXPECT_EQ(spins[name]->minimum(), 0);
    EXPECT_EQ(spins[name]->maximum(), max);
  }

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  for (const char* name : {"Destination address", "Sub-unit"}) {
    QSpinBox* spin = spins[name];
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "5000");
    EXPECT_LE(spin->value(), maxima.at(name)) << name;
  }
  const TdPortSetup typed = dialog.tdGetSetup();
  EXPECT_LE(typed.tdTarget.u16DestinationAddress, 4095u);
  EXPECT_LE(typed.tdTarget.u8SubUnit, 15u);
}

TEST_F(PortSetupDialogTest, PortListFollowsTheMachineAndKeepsTheUsersPort) {
  TPortSetupDialog dialog(nullptr, Catalog());
  ASSERT_EQ(dialog.GetListedPorts().size(), 2u);
  QComboBox* port = pPortCombo(dialog);
  EXPECT_EQ(port->count(), 2);
  EXPECT_EQ(port->itemText(1), "ttyS0: serial port");

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  port->setEditText("tcp://modem:40");
  vAddUsbTty("ttyACM0", "Velor", "Modem", "7");  // plugged in while the dialog is open
  QTRY_COMPARE_WITH_TIMEOUT(port->count(), 3, 3 * TPortSetupDialog::kRefreshIntervalMs);
  EXPECT_EQ(dialog.tdGetSetup().tdLine.strPort, "tcp://modem:40");

  // The chosen adapter unplugged: its path stays the setting, ready for when it is back.
  port->setCurrentIndex(port->findData(QString::fromStdString((Dev() / "ttyACM0").string())));
  vRemoveNode("ttyACM0");
  dialog.vRefreshPorts();
  EXPECT_EQ(port->count(), 2);
  EXPECT_EQ(dialog.tdGetSetup().tdLine.strPort, (Dev() / "ttyACM0").string());
}

TEST_F(PortSetupDialogTest, TestAsksWithTheSettingsAndShowsTheAnswer) {
  TPortSetupDialog dialog(nullptr, Catalog());
  TdPortSetup setup;
  setup.tdLine.strPort = "/dev/ttyS0";
  setup.tdTarget.u16DestinationAddress = 7;
  dialog.vSetSetup(setup);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy requests(&dialog, &TPortSetupDialog::testRequested);
  QPushButton* test = pButton(dialog, "Test");
  ASSERT_NE(test, nullptr);

  QTest::mouseClick(test, Qt::LeftButton);
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests.at(0).at(0).value<TdPortSetup>(), setup);
  EXPECT_FALSE(test->isEnabled());  // one test at a time
  dialog.vShowTestResult(false, "Permission denied: add yourself to the group dialout");
  EXPECT_TRUE(test->isEnabled());
  EXPECT_EQ(dialog.strGetResultText(), "Permission denied: add yourself to the group dialout");
  QLabel* result = nullptr;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text() == dialog.strGetResultText()) result = label;
  ASSERT_NE(result, nullptr);
  const QColor red = result->palette().color(QPalette::WindowText);
  dialog.vShowTestResult(true, "Largest block size: 1024 bytes");
  const QColor green = result->palette().color(QPalette::WindowText);
  EXPECT_GT(red.red(), red.green());
  EXPECT_GT(green.green(), green.red());

  // A port that is no port is refused here, with the reason, and OK does not close.
  pPortCombo(dialog)->setEditText("tcp://nohost");
  QTest::mouseClick(test, Qt::LeftButton);
  EXPECT_EQ(requests.count(), 1);
  EXPECT_TRUE(dialog.strGetResultText().contains("tcp://nohost")) << dialog.strGetResultText().toStdString();
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  pPortCombo(dialog)->setEditText("/dev/ttyS0");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PortSetupDialogTest, EveryControlHasANameAndTheTabKeyReachesIt) {
  TPortSetupDialog dialog(nullptr, Catalog());
  EXPECT_EQ(dialog.windowTitle(), "Port settings");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  std::set<QWidget*> controls;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || qobject_cast<QLineEdit*>(w)) continue;
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) || qobject_cast<QAbstractButton*>(w)) {
      controls.insert(w);
      // A button is announced by its text; a field by the name its label gives it.
      auto* button = qobject_cast<QAbstractButton*>(w);
      const QString name = w->accessibleName().isEmpty() && button ? button->text() : w->accessibleName();
      EXPECT_FALSE(name.isEmpty()) << w->metaObject()->className();
    }
  }
  EXPECT_EQ(controls.size(), 13u);  // five line fields, five device fields, Test, OK, Cancel
  std::set<QWidget*> reached;
  pPortCombo(dialog)->setFocus();
  for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus)) focus = focus->parentWidget();  // the port's text
    reached.insert(focus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* control : controls)
    EXPECT_TRUE(reached.count(control)) << control->accessibleName().toStdString() << " "
                                        << control->metaObject()->className();
}

}  // namespace
