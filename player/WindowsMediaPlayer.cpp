/*
 * Passes playback calls straight to m_core and keeps the recording state here. While m_recording
 * is on, a new URL, station or root sends the core a freshly built recordingTarget(); an end the
 * core reports comes back through recordingEnded(). recordingChanged fires after the state is
 * updated, so a listener reads the new values.
 */
#include "player/WindowsMediaPlayer.h"

#include "engine/FfmpegBackend.h"
#include "engine/RecordingName.h"
#include "player/MusicFolder.h"

namespace player {

TWindowsMediaPlayer::TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend)
    : TWindowsMediaPlayer(std::move(backend), TPlayerPolicy{}) {}

// m_core is built on *m_backend, so m_backend must stay declared before it.
TWindowsMediaPlayer::TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend, TPlayerPolicy policy)
    : controls(*this),
      settings(*this),
      m_backend(backend ? std::move(backend) : std::make_unique<TFfmpegBackend>()),
      m_core(std::make_unique<TPlayerCore>(*m_backend, std::move(policy))) {
  m_core->recordingEnded = [this](ERecordingEnd why) { recordingEnded(why); };
}

// Without the explicit reset, members would go in reverse order and m_core would be destroyed
// before the backend.
TWindowsMediaPlayer::~TWindowsMediaPlayer() {
  // The engine goes first, so that no event can reach the state machine while it is torn down.
  m_backend.reset();
}

void TWindowsMediaPlayer::setURL(const std::u16string& url) {
  // This comes first because recordingTarget() may take the station's name from the core's URL.
  m_core->setURL(url);
  // Another station's songs go to its own folder.
  if (m_recording) m_core->setRecording(recordingTarget());
}
void TWindowsMediaPlayer::setInitialURL(const std::u16string& url) { m_core->setInitialURL(url); }
std::u16string TWindowsMediaPlayer::URL() { return m_core->URL(); }
std::u16string TWindowsMediaPlayer::status() { return m_core->status(); }
bool TWindowsMediaPlayer::stopped() { return m_core->stopped(); }
std::optional<double> TWindowsMediaPlayer::position() { return m_core->position(); }
std::u16string TWindowsMediaPlayer::nowPlaying() { return m_core->nowPlaying(); }

void TWindowsMediaPlayer::setRecording(bool on) {
  if (on == m_recording) return;
  // Set before recordingTarget(), which returns nullopt while this is false; the empty target is
  // how the core is told to stop.
  m_recording = on;
  m_recordingProblem.clear();
  m_core->setRecording(recordingTarget());
  if (recordingChanged) recordingChanged();
}

void TWindowsMediaPlayer::setRecordingStation(const std::u16string& station) {
  if (station == m_recordingStation) return;
  m_recordingStation = station;
  // Another station's songs go to its own folder, from its first packet on.
  if (m_recording) m_core->setRecording(recordingTarget());
}

void TWindowsMediaPlayer::setRecordingStationSource(std::function<std::u16string()> source) {
  // A running recording keeps its target; the source is asked when the next one is built.
  m_recordingStationSource = std::move(source);
}

void TWindowsMediaPlayer::setRecordingRoot(const std::string& folder, std::uint64_t minFreeBytes) {
  m_recordingRoot = folder;
  m_minFreeBytes = minFreeBytes;
  if (m_recording) m_core->setRecording(recordingTarget());
}

std::optional<TRecordingTarget> TWindowsMediaPlayer::recordingTarget() {
  if (!m_recording) return std::nullopt;
  // A source replaces m_recordingStation even when it returns an empty text; the stream's host is
  // used then.
  std::string station = ToUtf8(m_recordingStationSource ? m_recordingStationSource() : m_recordingStation);
  if (station.empty()) station = StreamHost(ToUtf8(m_core->URL()));
  const std::filesystem::path root =
      m_recordingRoot.empty() ? MusicFolder() / "Velnor" : std::filesystem::path(m_recordingRoot);
  // Only the folder name goes through SafeFileName; the second field keeps the station's name
  // unchanged.
  return TRecordingTarget{(root / SafeFileName(station)).string(), station, m_minFreeBytes};
}

void TWindowsMediaPlayer::recordingEnded(ERecordingEnd why) {
  // An end reported after setRecording(false) is dropped, so a stop by request leaves no problem
  // text.
  if (!m_recording) return;
  m_recording = false;
  m_recordingProblem = RecordingProblemText(why);
  if (recordingChanged) recordingChanged();
}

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
