#pragma once
// TForm1, the main window: port, read/write and general options on the left, the log in the
// middle, the device page and the tools page of buttons on the right, the info bar and the
// progress bar along the bottom. It also offers the services the device routines use (log, info
// bar, progress, address label, the device buttons and the 2 MB mark) and those the tool windows
// use (the message table and the Write length field).

#include "core/BackupName.h"
#include "core/MessageCatalogue.h"
#include "link/Backup.h"
#include "link/EraseAndWrite.h"
#include "link/Host.h"
#include "ui/AppContext.h"
#include "ui/DeviceWindow.h"
#include "ui/MainWindowServices.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TForm2;
class TForm3;
class TFInfo;
class TFMerge;
class TForm4;
class TFHexEdit;
class TFCmp;
class TFFind;

namespace vkt {
class Host;
class LinkWorker;
class ProfileFile;
class WindowHost;
struct LinkSession;
}

// The eight windows created after the main window, in their order of creation.
struct ToolWindows {
    TForm2* about = nullptr;
    TForm3* sectors = nullptr;
    TFInfo* fileInfo = nullptr;
    TFMerge* merge = nullptr;
    TForm4* pack = nullptr;
    TFHexEdit* hexEdit = nullptr;
    TFCmp* compare = nullptr;
    TFFind* find = nullptr;

    std::array<QWidget*, 8> all() const;
};

class TForm1 : public QWidget, public vkt::MainWindowServices, public vkt::DeviceWindow {
    Q_OBJECT
public:
    explicit TForm1(vkt::AppContext& ctx);
    ~TForm1() override;

    void attachWindows(const ToolWindows& windows);
    const ToolWindows& windows() const { return windows_; }
    vkt::AppContext& context() { return ctx_; }
    vkt::LinkWorker& link() { return *link_; }
    // The host the window gives the routines it runs on the worker.
    vkt::Host& host();

    // --- controls (object names equal member names) ---
    QGroupBox* GroupBox2;    // "Port settings"
    QLabel* Label5;          // caption of the port
    QComboBox* ComboBox1;    // serial port, COM1 to COM5
    QLabel* Label8;          // caption of the baud rate
    QComboBox* ComboBox2;    // baud rate of the transfer after the handshake
    QLabel* Label6;          // caption of the delay
    QComboBox* ComboBox3;    // delay in ms: paces the exit bytes and each receive pass of a read
    QGroupBox* GroupBox3;    // "Read/Write options"
    QLabel* Label1;          // caption of the address
    QComboBox* ComboBox4;    // flash address that connect, read and write use
    QLabel* Label2;          // caption of the write length
    QComboBox* ComboBox5;    // write length
    QLabel* Label4;          // caption of the read length
    QComboBox* ComboBox6;    // read length
    QCheckBox* chAuto;       // write: address and length from the image header
    QCheckBox* chCrc;        // write: check the image's CRCs first
    QCheckBox* chVerify;     // write: read the written range back and compare
    QCheckBox* chBackup;     // erase: read what it destroys into the backups folder first
    QCheckBox* chEraseFirst; // write: erase the sectors (or the chip) it needs first; never saved
    QGroupBox* GroupBox1;    // "General options"
    QLabel* Label3;          // caption of the language
    QComboBox* ComboBox7;    // language: the sections of language.ini
    QLabel* Label7;          // caption of the receiver model
    QComboBox* ComboBox8;    // receiver model (VKT6010, VKR3010)
    QPlainTextEdit* Memo1;   // the log
    QPushButton* bPrev;      // back to the device page
    QPushButton* bNext;      // on to the tools page
    QFrame* pnFlash;         // device page
    QPushButton* bConnect;
    QPushButton* bRead;
    QPushButton* bErase;
    QPushButton* bEraseS;
    QPushButton* bWrite;
    QLabel* Label9;          // offset a read or write has reached
    QFrame* pnTools;         // tools page
    QPushButton* bCheck;
    QPushButton* bMerge;
    QPushButton* bPack;
    QPushButton* bCmp;
    QPushButton* bHex;
    QFrame* pnExit;          // About and Exit, below both pages
    QPushButton* bAbout;
    QPushButton* bExit;
    QLabel* Info;            // info bar
    QProgressBar* Progress;  // progress of a routine, over the info bar

    // The message table, filled by each language apply.
    std::array<QString, vkt::msg::Count> Msg;

    // --- services for the tool windows ---
    QString message(int slot) const override;
    void setWriteLength(const QString& text) override;

    // --- services for the device routines ---
    void log(const QString& line) override;
    void setInfo(const QString& caption) override;
    void setInfoColor(const QColor& colour) override;
    QColor infoColor() const;
    void showProgress() override;
    void setProgressMax(qint64 bytes) override;
    void setProgressPosition(qint64 bytes) override;
    void showAddress(bool visible) override;
    void setAddress(quint32 offset) override;
    void enableDeviceButton(vkt::DeviceButton which, bool enabled) override;
    // The 2 MB mark: the flash identification found a 2 MB chip. It holds for the rest of the
    // run; the write refuses a larger VKT6010 image, and the sector dialog locks the sectors above.
    void setTwoMegabyteMark() override;
    void setChip(const QString& name, const QString& token) override
    {
        chipName_ = name;
        chipToken_ = token;
    }
    vkt::Dialogs& dialogs() override { return *ctx_.dialogs; }
    QWidget* boxParent() override { return this; }
    bool twoMegabyteMark() const { return twoMegabyteMark_; }

    // The upper-case hex text of the address label: at least six digits.
    static QString addressText(quint32 offset);

    // --- handlers ---
    void FormCreate();
    void FormShow();
    void FormKeyDown(int key);
    void SaveSettings();
    void bConnectClick();
    void bReadClick();
    void bEraseClick();
    void bEraseSClick();
    void bWriteClick();
    void ComboBox1Change();
    void ComboBox4Exit();
    void ComboBox5Exit();
    void ComboBox6Exit();
    void ComboBox7Change();
    void ComboBox8Change();
    void bNextClick();
    void bPrevClick();
    void bAboutClick();
    void bCheckClick();
    void bMergeClick();
    void bPackClick();
    void bCmpClick();
    void bHexClick();
    void bExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void wireHandlers();
    // The close sequence; false when it could not finish and the window must stay open.
    bool FormClose();
    // Closes the device link before the program ends. The link's disconnect sequence plugs in here.
    void closeLink(bool sendCloseBytes);
    void applyCaption(const vkt::AppliedLanguage::Caption& c);
    // language.ini, read in whatever encoding its editor saved it.
    vkt::ProfileFile languageFile() const;
    template <class Handler> void guard(Handler&& handler);
    // The exit check of the address or a length field.
    void runFieldCheck(QObject* field);
    // The port list's entries name the device each opens; the ports present may have changed
    // since the list was last opened (an adapter plugged in).
    void refreshPortItems();
    // A popup (a combo box's list) that one of this window's controls opened.
    bool ownsPopup(const QWidget* window) const;

    // The message table as the device routines take it along.
    vkt::MessageTable messages() const;
    // Runs a flash routine on the worker with the device buttons off and the busy cursor on. The
    // routine says whether the buttons come back as they were; after a time-out they stay off.
    // What a running routine is, as the question before a close names it.
    enum class Routine { Read, Erase, Write };
    void runDeviceRoutine(Routine kind, std::function<bool(vkt::LinkSession&)> routine);
    // While a read, erase or write runs, Exit and the close button ask before they stop it.
    // True: nothing runs, or the user said Yes (once for the whole close).
    bool agreeToStopRoutine();
    // Where the backups before an erase go, and how their read is paced.
    vkt::BackupPlace backupPlace(int delay) const;
    // Erase first and write (a restore as well) on the worker.
    void runEraseAndWrite(const vkt::WritePlan& plan, const vkt::EraseRegion& region, int delay);
    // Write of a file whose name is a backup's: the backup goes back where it was taken.
    void restoreBackup(const QString& path, const vkt::BackupName& name);

    vkt::AppContext& ctx_;
    ToolWindows windows_;
    std::unique_ptr<vkt::WindowHost> host_;
    std::unique_ptr<vkt::LinkWorker> link_;
    bool shownOnce_ = false;
    bool unwritableSettings_ = false;   // a close has met "Unable to write to ..."
    bool twoMegabyteMark_ = false;
    std::optional<Routine> running_;    // the read, erase or write on the worker, if any
    bool stopAgreed_ = false;           // the user agreed to stop it for this close
    QString idleInfo_;                  // the info bar's caption before Connect, in the language in use
    QString chipName_;                  // the flash chip the last identification named
    QString chipToken_;                 // ...and its short name, for backup file names
    int lineRate_ = 0;                  // the rate the line was moved to at the last Connect
};

