#include "player/WindowsMediaPlayer.h"

#include "engine/FfmpegBackend.h"

namespace player {

TWindowsMediaPlayer::TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend)
    : TWindowsMediaPlayer(std::move(backend), TPlayerPolicy{}) {}

TWindowsMediaPlayer::TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend, TPlayerPolicy policy)
    : controls(*this),
      settings(*this),
      m_backend(backend ? std::move(backend) : std::make_unique<TFfmpegBackend>()),
      m_core(std::make_unique<TPlayerCore>(*m_backend, std::move(policy))) {}

TWindowsMediaPlayer::~TWindowsMediaPlayer() {
  // The engine goes first, so that no event can reach the state machine while it is torn down.
  m_backend.reset();
}

void TWindowsMediaPlayer::setURL(const std::u16string& url) { m_core->setURL(url); }
void TWindowsMediaPlayer::setInitialURL(const std::u16string& url) { m_core->setInitialURL(url); }
std::u16string TWindowsMediaPlayer::URL() { return m_core->URL(); }
std::u16string TWindowsMediaPlayer::status() { return m_core->status(); }
bool TWindowsMediaPlayer::stopped() { return m_core->stopped(); }
std::optional<double> TWindowsMediaPlayer::position() { return m_core->position(); }
std::u16string TWindowsMediaPlayer::nowPlaying() { return m_core->nowPlaying(); }

void TWindowsMediaPlayer::Controls::play() { m_owner.m_core->play(); }
void TWindowsMediaPlayer::Controls::stop() { m_owner.m_core->stop(); }
std::u16string TWindowsMediaPlayer::Controls::currentPositionString() {
  return m_owner.m_core->currentPositionString();
}

int TWindowsMediaPlayer::Settings::volume() { return m_owner.m_core->volume(); }
void TWindowsMediaPlayer::Settings::setVolume(int v) { m_owner.m_core->setVolume(v); }
int16_t TWindowsMediaPlayer::Settings::mute() { return m_owner.m_core->mute(); }
void TWindowsMediaPlayer::Settings::setMute(int16_t m) { m_owner.m_core->setMute(m); }

}  // namespace player
