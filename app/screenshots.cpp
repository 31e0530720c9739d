// vktscreenshots: takes the README's pictures of the real windows. It starts like vktflasher (the
// same windows, the folders beside its own executable, the serial line of vktflash.ini), connects
// on COM1, opens each tool window the way a user does and saves what the window shows.
//
//   vktscreenshots OUTPUT-FOLDER SAMPLE-FOLDER
//
// SAMPLE-FOLDER receives the firmware files the tool windows are shown with. File dialogs are
// answered from a list; every question is answered No, so nothing is erased or written to the
// receiver. Exit code 0 when every picture was saved, 1 otherwise (the reason on stderr).

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "ui/AppStyle.h"
#include "ui/Compare.h"
#include "ui/Dialogs.h"
#include "ui/fileinfo.h"
#include "ui/help.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/merge.h"
#include "ui/pack.h"
#include "ui/ProgramContext.h"
#include "ui/WindowSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <functional>
#include <stdexcept>

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// File dialogs answer from the list; message boxes are printed and answered No (or OK).
class ListedDialogs : public vkt::Dialogs {
public:
    std::deque<QString> files;

    vkt::BoxAnswer messageBox(QWidget*, const QString& title, const QString& text, vkt::BoxIcon,
                              vkt::BoxButtons buttons) override
    {
        std::fprintf(stderr, "vktscreenshots: box \"%s\": %s\n", qPrintable(title), qPrintable(text));
        switch (buttons) {
        case vkt::BoxButtons::Ok: return vkt::BoxAnswer::Ok;
        case vkt::BoxButtons::OkCancel: return vkt::BoxAnswer::Cancel;
        default: return vkt::BoxAnswer::No;
        }
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return next();
    }

private:
    QString next()
    {
        if (files.empty())
            throw Failure("a file dialog asked for more files than were listed");
        QString name = files.front();
        files.pop_front();
        return name;
    }
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void waitFor(const std::function<bool()>& done, int ms, const char* what)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            throw Failure(std::string("timed out waiting for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Opens a modal window by `open` (which returns when the window has closed) and runs `inside`
// once the window is up. `inside` must close it. A failure inside closes it too and is passed on.
void whileModal(QWidget* window, const std::function<void()>& open, const std::function<void()>& inside)
{
    std::exception_ptr failure;
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer t;
    t.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ran)
            return;
        if (window->isVisible() && QApplication::activeModalWidget() == window) {
            ran = true;
            poll.stop();
            spin(300);   // let it lay out and paint
            try {
                inside();
            } catch (...) {
                failure = std::current_exception();
            }
            if (window->isVisible())
                window->close();
        } else if (t.elapsed() > 10000) {
            ran = true;
            poll.stop();
            failure = std::make_exception_ptr(Failure("the window " + window->objectName().toStdString()
                                                      + window->windowTitle().toStdString() + " did not open"));
            if (QWidget* top = QApplication::activeModalWidget())
                top->close();
        }
    });
    poll.start();
    open();
    if (!ran)
        throw Failure("the window " + window->windowTitle().toStdString() + " did not open");
    if (failure)
        std::rethrow_exception(failure);
}

class Pictures {
public:
    explicit Pictures(QString folder) : folder_(std::move(folder)) {}

    void save(const QPixmap& picture, const char* name)
    {
        if (picture.isNull())
            throw Failure(std::string("nothing to grab for ") + name);
        const QString path = folder_ + QLatin1Char('/') + QLatin1String(name);
        if (!picture.save(path, "PNG"))
            throw Failure("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
    }
    void save(QWidget* window, const char* name)
    {
        if (!window->isVisible())
            throw Failure(std::string("the window for ") + name + " is not shown");
        save(window->grab(), name);
    }

private:
    QString folder_;
};

// A firmware image of the model with the given marker, both CRCs right: header, a version text
// and readable strings the hex editor shows. `size` must make an image longer than 64 KiB.
QByteArray sampleImage(uint8_t marker, const char* model, uint32_t size)
{
    using namespace vkt::image;
    // The file holds one block more than the image, as a dump of the flash does.
    QByteArray bytes(imageLength(size) + BlockSize, '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    const std::span<uint8_t> all(data, std::size_t(bytes.size()));
    for (int i = HeaderLength; i < bytes.size(); ++i)
        data[i] = uint8_t((i * 37) ^ (i >> 7));
    const QByteArray text = QByteArray("VKT Flasher sample firmware for the ") + model
                          + " receiver. Not for a real receiver. ";
    for (int at = 0x80; at + text.size() < bytes.size(); at += 0x400)
        bytes.replace(at, text.size(), text);
    writeBigEndian32(all, 0, 0x53570105u);
    writeBigEndian32(all, SizeAt, size);
    writeBigEndian32(all, MarkerAt, uint32_t(marker) << 24 | HeaderLength);
    const uint32_t versionAt = 0x40;
    writeBigEndian32(all, 40, versionAt);
    bytes.replace(int(versionAt), 4, QByteArray(model).right(4));
    storeCrcs(all, vkt::crc32mpeg2(0xFFFFFFFFu, data + HeaderLength, std::ptrdiff_t(size)));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw Failure("cannot write " + path.toStdString());
}

// The firmware files the tool windows are shown with, in SAMPLE-FOLDER.
struct Samples {
    QString image;     // a VKT6010 image, both CRCs right
    QString changed;   // the same with three bytes changed
    QString packed;    // where the pack window writes its file
};

Samples writeSamples(const QString& folder)
{
    const Samples samples{folder + "/vkt6010-sample.bin", folder + "/vkt6010-changed.bin",
                          folder + "/vkt6010-sample.pck"};
    QByteArray bytes = sampleImage(0xB0, "VKT6010", 0x1BF00);
    writeFile(samples.image, bytes);
    for (int at : {0x1234, 0x1235, 0x14100})
        bytes[at] = char(bytes[at] ^ 0x5A);
    writeFile(samples.changed, bytes);
    QFile::remove(samples.packed);
    return samples;
}

// The main window, connected to the receiver on COM1.
void pictureConnected(TForm1& main, Pictures& pictures)
{
    // vktflash.ini beside us chose COM1 and the VKT6010, the model with the sector dialog.
    if (main.ComboBox1->currentIndex() != 0 || main.ComboBox8->currentIndex() != 0)
        throw Failure("vktflash.ini must choose COM1 ([Port] Com=1) and the VKT6010 ([General] Tuner=0)");
    main.bConnect->click();
    waitFor([&] { return main.bRead->isEnabled(); }, 90000, "the connection (Read enabled)");
    spin(500);
    pictures.save(&main, "main-connected.png");
}

// The sector dialog: a few sectors ticked, then Cancel, so nothing is erased.
void pictureSectorDialog(TForm1& main, const ToolWindows& tools, Pictures& pictures)
{
    whileModal(tools.sectors, [&] { main.bEraseS->click(); }, [&] {
        for (std::size_t i : {0u, 1u, 5u})
            if (QCheckBox* box = tools.sectors->sectorBox(i); box && box->isEnabled())
                box->setChecked(true);
        spin(100);
        pictures.save(tools.sectors, "sector-dialog.png");
        tools.sectors->Button2->click();
    });
}

// File check, pack, merge and compare, each showing the samples.
void pictureFileTools(TForm1& main, const ToolWindows& tools, ListedDialogs& dialogs, const Samples& samples,
                      Pictures& pictures)
{
    dialogs.files = {samples.image};
    whileModal(tools.fileInfo, [&] { main.bCheck->click(); }, [&] {
        pictures.save(tools.fileInfo, "file-check.png");
        tools.fileInfo->Button1->click();
    });

    dialogs.files = {samples.image, samples.packed};
    whileModal(tools.pack, [&] { main.bPack->click(); }, [&] {
        tools.pack->bPack->click();
        spin(300);
        pictures.save(tools.pack, "pack.png");
        tools.pack->Button1->click();
    });

    dialogs.files = {samples.image, samples.changed};
    whileModal(tools.merge, [&] { main.bMerge->click(); }, [&] {
        tools.merge->vkt->click();
        tools.merge->BitBtn1->click();
        tools.merge->BitBtn2->click();
        spin(100);
        pictures.save(tools.merge, "merge.png");
        tools.merge->Button2->click();
    });

    dialogs.files = {samples.image, samples.changed};
    whileModal(tools.compare, [&] { main.bCmp->click(); }, [&] {
        tools.compare->bFile1->click();
        tools.compare->bFile2->click();
        tools.compare->bCmp->click();
        spin(300);
        pictures.save(tools.compare, "compare.png");
        tools.compare->reject();
    });
}

// The hex editor with its find dialog drawn over it, framed, as one picture.
void saveHexWithFind(TFHexEdit* hex, TFFind* find, Pictures& pictures)
{
    QPixmap picture = hex->grab();
    const QPoint at = find->mapToGlobal(QPoint(0, 0)) - hex->mapToGlobal(QPoint(0, 0));
    QPainter painter(&picture);
    painter.drawPixmap(at, find->grab());
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(at, find->size()).adjusted(-1, -1, 0, 0));
    painter.end();
    pictures.save(picture, "hex-editor-find.png");
}

// The hex editor after a search for a text, with the find dialog open over it again.
void pictureHexEditor(TForm1& main, const ToolWindows& tools, ListedDialogs& dialogs, const Samples& samples,
                      Pictures& pictures)
{
    dialogs.files = {samples.image};
    TFHexEdit* hex = tools.hexEdit;
    whileModal(hex, [&] { main.bHex->click(); }, [&] {
        hex->OpenExecute();
        if (hex->CurrentFile != samples.image)
            throw Failure("the hex editor did not open the sample");
        TFFind* find = hex->findDialog();
        whileModal(find, [&] { hex->FindExecute(); }, [&] {
            find->Edit1->setText(QStringLiteral("sample firmware"));
            find->chText->setChecked(true);
            find->bFind->click();
        });
        spin(200);
        whileModal(find, [&] { hex->FindExecute(); }, [&] {
            spin(200);
            saveHexWithFind(hex, find, pictures);
            find->bCancel->click();
        });
        hex->reject();
    });
}

void takePictures(vkt::WindowSet& windows, ListedDialogs& dialogs, const QString& sampleFolder, Pictures& pictures)
{
    TForm1& main = *windows.main;
    const ToolWindows& tools = windows.tools;
    const Samples samples = writeSamples(sampleFolder);

    pictureConnected(main, pictures);
    pictureSectorDialog(main, tools, pictures);

    main.bNext->click();
    spin(200);
    pictureFileTools(main, tools, dialogs, samples, pictures);
    pictureHexEditor(main, tools, dialogs, samples, pictures);

    main.bPrev->click();
    spin(200);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VKT Flasher"));
    QApplication::setFont(vkt::dialogFont());
    if (argc != 3) {
        std::fprintf(stderr, "usage: vktscreenshots OUTPUT-FOLDER SAMPLE-FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString samples = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(output);
    QDir().mkpath(samples);

    ListedDialogs dialogs;
    vkt::AppContext ctx = vkt::programContext(dialogs);

    int status = 0;
    vkt::WindowSet windows = vkt::createWindows(ctx);
    windows.main->show();
    QTimer::singleShot(0, [&] {
        Pictures pictures(output);
        try {
            spin(500);
            takePictures(windows, dialogs, samples, pictures);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vktscreenshots: %s\n", e.what());
            status = 1;
        }
        // Exit sends the receiver the disconnect bytes; closing saves the settings beside us.
        if (windows.main->bRead->isEnabled())
            windows.main->bExit->click();
        spin(500);
        windows.main->close();
        QApplication::quit();
    });
    app.exec();
    return status;
}
