/*
 * Forwards recording requests to the attached player and its change callback to one listener,
 * which stays set across attach() calls.
 */
#include "player/PlayerRecording.h"

#include "player/WindowsMediaPlayer.h"

namespace player {

TPlayerRecording::~TPlayerRecording() { attach(nullptr, nullptr); }

void TPlayerRecording::attach(TWindowsMediaPlayer* player, std::function<std::u16string()> station,
                              std::function<std::string()> folder) {
  m_folder = std::move(folder);
  if (m_player) {
    // The callback captures this, so it must be cleared before the old player is let go, also from
    // the destructor.
    m_player->recordingChanged = nullptr;
    m_player->setRecordingStationSource(nullptr);
  }
  m_player = player;
  if (!m_player) return;
  m_player->setRecordingStationSource(std::move(station));
  m_player->recordingChanged = [this] {
    if (m_listener) m_listener();
  };
}

void TPlayerRecording::setRecording(bool on) {
  if (!m_player) return;
  // Set before the start; during a recording setRecordingRoot would hand the player's core a new
  // target.
  if (on && m_folder && !m_player->recording()) m_player->setRecordingRoot(m_folder(), TRecordingTarget{}.minFreeBytes);
  m_player->setRecording(on);
}

bool TPlayerRecording::recording() const { return m_player && m_player->recording(); }

void TPlayerRecording::setOnRecordingChanged(std::function<void()> listener) { m_listener = std::move(listener); }

std::u16string TPlayerRecording::problem() const { return m_player ? m_player->recordingProblem() : std::u16string(); }

}  // namespace player
