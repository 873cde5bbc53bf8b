/*
 * Reads from and resets the ring buffer that push fills; pop, clear and close change its state
 * under m_mutex and notify m_room after unlocking, so a woken writer does not run into a lock
 * still held.
 */
#include "engine/AudioOutput.h"

#include <algorithm>

namespace player {

std::size_t TPcmQueue::pop(std::uint8_t* out, std::size_t max, std::size_t align) {
  std::size_t n = 0;
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    n = std::min(max, m_size);
    // A partial frame stays queued: of 10 bytes with align 4, 8 are taken.
    if (align > 1) n -= n % align;
    for (std::size_t i = 0; i < n;) {
      const std::size_t run = std::min(n - i, m_buffer.size() - m_head);
      std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head),
                m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head + run), out + i);
      m_head = (m_head + run) % m_buffer.size();
      m_size -= run;
      i += run;
    }
    m_readerHungry = n < max;
    m_wakeReaderAt = std::max<std::size_t>(1, std::min(max - n, m_buffer.size() / 4));
    wake = m_writerWaits && n > 0 && m_size <= m_buffer.size() / 2;
    if (wake) m_writerWaits = false;
  }
  if (wake) m_room.notify_all();
  return n;
}

std::size_t TPcmQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_size;
}

void TPcmQueue::clear() {
  {
    std::lock_guard lock(m_mutex);
    m_head = 0;
    m_size = 0;
    // The sleeping writer loops until this flag drops, so the notification alone would send it
    // back to sleep.
    m_writerWaits = false;
  }
  m_room.notify_all();
}

void TPcmQueue::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_writerWaits = false;
  }
  m_room.notify_all();
}

void TPcmQueue::reopen() {
  std::lock_guard lock(m_mutex);
  m_closed = false;
}

}  // namespace player
