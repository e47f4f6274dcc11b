// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/videodevice.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>

namespace kvd {

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoSurface::SetFrame(const QImage &frame)
{
    frame_ = frame;
    update();
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    if (frame_.isNull())
        return; // until the first picture the window behind shows through
    QPainter painter(this);
    painter.drawImage(rect(), frame_);
}

namespace {

std::uint8_t Clamp8(int v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Planar or semi-planar 4:2:0 YUV to RGB with the BT.601 matrix, in fixed point.
QImage FromYuv420(const QVideoFrame &frame, bool semiPlanar, bool swapChroma)
{
    const int w = frame.width();
    const int h = frame.height();
    const bool full = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    QImage image(w, h, QImage::Format_RGB32);
    const uchar *yPlane = frame.bits(0);
    const int yStride = frame.bytesPerLine(0);
    for (int y = 0; y < h; ++y) {
        const uchar *yRow = yPlane + y * yStride;
        const uchar *uRow = nullptr;
        const uchar *vRow = nullptr;
        if (semiPlanar) {
            uRow = frame.bits(1) + (y / 2) * frame.bytesPerLine(1);
        } else {
            uRow = frame.bits(swapChroma ? 2 : 1) + (y / 2) * frame.bytesPerLine(swapChroma ? 2 : 1);
            vRow = frame.bits(swapChroma ? 1 : 2) + (y / 2) * frame.bytesPerLine(swapChroma ? 1 : 2);
        }
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int u = 0;
            int v = 0;
            if (semiPlanar) {
                u = uRow[(x / 2) * 2 + (swapChroma ? 1 : 0)];
                v = uRow[(x / 2) * 2 + (swapChroma ? 0 : 1)];
            } else {
                u = uRow[x / 2];
                v = vRow[x / 2];
            }
            int luma = yRow[x];
            int cb = u - 128;
            int cr = v - 128;
            if (!full) { // studio range: 16..235 and 16..240
                luma = (luma - 16) * 255 / 219;
                cb = cb * 255 / 224;
                cr = cr * 255 / 224;
            }
            out[x] = qRgb(Clamp8(luma + ((91881 * cr) >> 16)),
                          Clamp8(luma - ((22554 * cb + 46802 * cr) >> 16)),
                          Clamp8(luma + ((116130 * cb) >> 16)));
        }
    }
    return image;
}

// The picture of one frame, converted on the CPU. Qt's own conversion may go through the GPU,
// which on a software-rendered display can stall the back-end's pipeline for good under load;
// a 320 x 240 picture costs next to nothing here.
QImage ToImage(const QVideoFrame &source)
{
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const QImage::Format direct = QVideoFrameFormat::imageFormatFromPixelFormat(format);
    if (direct != QImage::Format_Invalid) {
        image = QImage(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), direct).copy();
    } else if (format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12) {
        image = FromYuv420(frame, false, format == QVideoFrameFormat::Format_YV12);
    } else if (format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21) {
        image = FromYuv420(frame, true, format == QVideoFrameFormat::Format_NV21);
    }
    frame.unmap();
    if (image.isNull())
        image = source.toImage(); // any other layout: Qt's general conversion
    return image;
}

class VideoDevice final : public MediaDevice {
public:
    ~VideoDevice() override
    {
        if (player_)
            player_->stop();
        player_.reset();
        // The surface belongs to the display window, but it shows this device's pictures and
        // must not outlive it; the window itself may already be gone.
        delete surface_.data();
    }

    void Open(const std::string &path) override
    {
        const QString file = QString::fromStdString(path);
        if (!QFileInfo(file).isFile())
            throw EMCIDeviceError("The file \"" + path + "\" cannot be found.");

        // Creating the first player loads the multimedia back-end; nothing does so before.
        sink_ = std::make_unique<QVideoSink>();
        player_ = std::make_unique<QMediaPlayer>();
        player_->setVideoSink(sink_.get());
        // Without any sound output (a machine with no sound server) the picture still plays.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            audio_ = std::make_unique<QAudioOutput>();
            player_->setAudioOutput(audio_.get());
        }

        QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(),
                         [this](const QVideoFrame &frame) { ShowFrame(frame); });
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia)
                                 atEnd_ = true;
                         });

        // The back-end reads the file on its own threads and reports through queued signals: the
        // open returns at once, and the player learns through WhenReady when the file can play.
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(), [this] { CheckLoaded(); });
        QObject::connect(player_.get(), &QMediaPlayer::durationChanged, player_.get(), [this] { CheckLoaded(); });
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(), [this] { CheckLoaded(); });
        loadTimeout_ = std::make_unique<QTimer>();
        loadTimeout_->setSingleShot(true);
        QObject::connect(loadTimeout_.get(), &QTimer::timeout, player_.get(), [this] { CheckLoaded(); });
        loadTimeout_->start(VideoOpenTimeout);

        path_ = path;
        length_ = 0;
        mode_ = MediaMode::Stopped;
        atEnd_ = false;
        loaded_ = false;
        failure_ = nullptr;
        player_->setSource(QUrl::fromLocalFile(file));
        CheckLoaded();
    }

    void WhenReady(std::function<void(std::exception_ptr)> ready) override
    {
        ready_ = std::move(ready);
        if (loaded_ || failure_)
            Report();
    }

    void Play() override
    {
        if (atEnd_)
            Seek(0);
        Hear(true);
        player_->play();
        mode_ = MediaMode::Playing;
    }

    void Stop() override
    {
        // Qt's stop would rewind; a stopped device keeps its place.
        Hear(false);
        player_->pause();
        mode_ = MediaMode::Stopped;
    }

    void Pause() override
    {
        Hear(false);
        player_->pause();
        mode_ = MediaMode::Paused;
    }

    void Resume() override
    {
        if (mode_ != MediaMode::Paused)
            throw EMCIDeviceError("The video is not paused.");
        Hear(true);
        player_->play();
        mode_ = MediaMode::Playing;
    }

    // A back end may play out what it has buffered after a pause (Qt's FFmpeg back end keeps
    // its sound output open and fed), and a dismissed intro must be silent at once: a stopped or
    // paused video is muted and loses its sound output altogether, which closes the stream on
    // the sound server whatever it still holds. Playing again gives it a new one.
    void Hear(bool on)
    {
        if (on) {
            if (!audio_ && !QMediaDevices::audioOutputs().isEmpty()) {
                audio_ = std::make_unique<QAudioOutput>();
                player_->setAudioOutput(audio_.get());
            }
            if (audio_)
                audio_->setMuted(false);
            return;
        }
        if (audio_) {
            audio_->setMuted(true);
            player_->setAudioOutput(nullptr);
            audio_.reset();
        }
    }

    void Seek(std::int64_t position) override
    {
        atEnd_ = false;
        player_->setPosition(std::clamp<std::int64_t>(position, 0, length_));
    }

    MediaMode Mode() const override
    {
        return mode_ == MediaMode::Playing && Position() >= length_ ? MediaMode::Stopped : mode_;
    }

    std::int64_t Position() const override
    {
        // A video that has run out stands at its end; the back-end's own figure may stop a frame
        // short of the length or fall back to zero.
        if (atEnd_)
            return length_;
        return std::clamp<std::int64_t>(player_->position(), 0, length_);
    }

    std::int64_t Length() const override { return length_; }

    void SetDisplay(QWidget *window, const QRect &rect) override
    {
        if (!surface_ || surface_->parentWidget() != window) {
            delete surface_.data();
            surface_ = new VideoSurface(window);
        }
        surface_->setGeometry(rect);
        surface_->show();
        surface_->raise();
    }

private:
    void ShowFrame(const QVideoFrame &frame)
    {
        if (!surface_ || !frame.isValid())
            return;
        surface_->SetFrame(ToImage(frame));
    }

    // Settles the open once: loaded with a length, or failed with the reason.
    void CheckLoaded()
    {
        if (loaded_ || failure_)
            return;
        const QMediaPlayer::MediaStatus status = player_->mediaStatus();
        if (player_->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia) {
            QString why = player_->errorString();
            if (why.isEmpty())
                why = QStringLiteral("The file cannot be played.");
            failure_ = std::make_exception_ptr(EMCIDeviceError("\"" + path_ + "\": " + why.toStdString()));
        } else if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) &&
                   player_->duration() > 0) {
            length_ = player_->duration();
            loaded_ = true;
        } else if (!loadTimeout_->isActive()) {
            failure_ = std::make_exception_ptr(EMCIDeviceError("\"" + path_ + "\": the video did not load in time."));
        } else {
            return;
        }
        loadTimeout_->stop();
        Report();
    }

    // Always from the event loop of its own, never inside the back-end's signal or the caller's
    // handler: the one told may close this device.
    void Report()
    {
        if (!ready_)
            return;
        QTimer::singleShot(0, player_.get(), [ready = std::move(ready_), error = failure_] { ready(error); });
        ready_ = nullptr;
    }

    std::unique_ptr<QTimer> loadTimeout_;
    std::function<void(std::exception_ptr)> ready_;
    std::string path_;
    bool loaded_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_; // last: goes first, while its outputs still exist
    QPointer<VideoSurface> surface_;
    std::int64_t length_ = 0;
    MediaMode mode_ = MediaMode::Stopped;
    bool atEnd_ = false;
};

} // namespace

std::unique_ptr<MediaDevice> MakeVideoDevice()
{
    return std::make_unique<VideoDevice>();
}

} // namespace kvd
