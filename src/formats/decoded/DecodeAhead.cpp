/*
 * Hands pictures from one decoding thread to one reader through a queue bounded by FDepth; FMutex
 * guards the queue, and FChanged wakes either side when it changes.
 */
#include "formats/decoded/DecodeAhead.h"

#include <utility>

TDecodedPicture TDecodeAhead::Next(const TDecode& decode) {
  if (FEnded) return {};
  if (!FThread.joinable()) {
    FStopping = false;
    FThread = std::thread([this, decode] { Run(decode); });
  }
  TDecodedPicture picture;
  {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !FQueue.empty(); });
    picture = std::move(FQueue.front());
    FQueue.pop_front();
  }
  FChanged.notify_all();
  if (picture.Frame < 0) {
    // The thread has stopped after handing this over.
    FThread.join();
    // Rethrowing leaves FEnded false, so the next call starts a new thread.
    if (picture.Error) std::rethrow_exception(picture.Error);
    FEnded = true;
  }
  return picture;
}

std::deque<TDecodedPicture> TDecodeAhead::Stop() noexcept {
  if (FThread.joinable()) {
    {
      std::lock_guard lock(FMutex);
      FStopping = true;
    }
    FChanged.notify_all();
    // A decode under way finishes first, and its picture is among those returned.
    FThread.join();
  }
  FStopping = false;
  FEnded = false;
  return std::exchange(FQueue, {});
}

void TDecodeAhead::Run(const TDecode& decode) noexcept {
  for (;;) {
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return FStopping || FQueue.size() < FDepth; });
      if (FStopping) return;
    }
    // Decoding runs unlocked, so the reader can take pictures meanwhile; as only this thread adds,
    // the room found above remains.
    TDecodedPicture picture = decode();
    const bool last = picture.Frame < 0;
    {
      std::lock_guard lock(FMutex);
      FQueue.push_back(std::move(picture));
    }
    FChanged.notify_all();
    if (last) return;
  }
}
