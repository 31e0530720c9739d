#include "link/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace vkt {
namespace {

// The USB adapters come first, in this order; every other kind of port after them.
constexpr const char* UsbStems[] = {"ttyUSB", "ttyACM"};

struct NameOrder {
    std::size_t rank;
    std::string stem;     // the name without its trailing number
    long long number;     // -1: the name ends in no digit
    std::string name;

    auto key() const { return std::tie(rank, stem, number, name); }
};

NameOrder orderOf(const std::string& device)
{
    const std::size_t slash = device.find_last_of("/\\");
    NameOrder o;
    o.name = slash == std::string::npos ? device : device.substr(slash + 1);
    std::size_t digits = o.name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(o.name[digits - 1])))
        --digits;
    o.stem = o.name.substr(0, digits);
    const std::string number = o.name.substr(digits);
    o.number = number.empty() || number.size() > 15 ? -1 : std::stoll(number);
    o.rank = std::size(UsbStems);
    for (std::size_t i = 0; i < std::size(UsbStems); ++i)
        if (o.stem == UsbStems[i])
            o.rank = i;
    return o;
}

// A ttyS port is real when the kernel found a UART behind it: its type is not 0 ("unknown").
// A kernel without the type attribute tells it by the driver: the placeholders belong to the
// bare serial8250 platform driver.
bool hasUart(const QString& entry)
{
    QFile type(entry + QStringLiteral("/type"));
    if (type.open(QIODevice::ReadOnly))
        return type.readAll().trimmed() != "0";
    const QFileInfo driver(entry + QStringLiteral("/device/driver"));
    return driver.exists() && QFileInfo(driver.canonicalFilePath()).fileName() != QStringLiteral("serial8250");
}

} // namespace

void sortSerialPorts(std::vector<std::string>& devices)
{
    std::stable_sort(devices.begin(), devices.end(),
                     [](const std::string& a, const std::string& b) { return orderOf(a).key() < orderOf(b).key(); });
}

std::vector<std::string> serialPortsInSysfs(const std::string& sysClassTty, const std::string& devFolder)
{
    const QString root = QString::fromStdString(sysClassTty);
    const QDir dev(QString::fromStdString(devFolder));
    std::vector<std::string> found;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString entry = root + QLatin1Char('/') + name;
        // Consoles and pseudo-terminals have no device behind them.
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        if (name.startsWith(QStringLiteral("ttyS")) && !hasUart(entry))
            continue;
        if (!QFileInfo::exists(dev.filePath(name)))
            continue;
        found.push_back(dev.filePath(name).toStdString());
    }
    sortSerialPorts(found);
    return found;
}

std::vector<std::string> presentSerialPorts()
{
#if defined(Q_OS_WIN)
    return registrySerialPorts();
#elif defined(Q_OS_LINUX)
    return serialPortsInSysfs("/sys/class/tty", "/dev");
#else
    // Other termios systems name their serial ports' call-out devices cu.*.
    std::vector<std::string> found;
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& name : dev.entryList({QStringLiteral("cu.*")}, QDir::System | QDir::Files))
        found.push_back(dev.filePath(name).toStdString());
    sortSerialPorts(found);
    return found;
#endif
}

} // namespace vkt
