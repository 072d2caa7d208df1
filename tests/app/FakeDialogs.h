// Answers the window's modal dialogs in tests and records what was shown.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "WindowDialogs.h"

class TFakeDialogs : public TWindowDialogs {
 public:
  struct TBox {
    QString Kind;  // "message", "error" or "about"
    QString Title;
    QString Text;
  };

  // The open dialog's answer: the chosen files, or nothing for "cancel".
  std::optional<QStringList> Videos;
  QString VideosStartFile;
  int VideosShown = 0;

  // The image-folder dialog's answer: a folder, or nothing for "cancel".
  std::optional<QString> ImageFolder;
  QString ImageFolderStart;

  // The master chooser's answer, and the master and file it was asked with.
  std::optional<QString> Master;
  QString MasterName;
  QString MasterStart;

  // The folder chooser's answer: a folder, or nothing for "cancel".
  std::optional<std::string> Folder;
  std::string FolderStart;
  QString FolderTitle;

  bool ConfirmAnswer = true;
  int ConfirmsShown = 0;

  std::vector<TBox> Boxes;

  // The replace prompt's answer, and the outputs it was asked about.
  TReplaceChoice ReplaceAnswer = TReplaceChoice::Replace;
  std::vector<QStringList> ReplaceAsked;

  std::optional<QStringList> ChooseVideos(QWidget*, const QString& fileName) override {
    ++VideosShown;
    VideosStartFile = fileName;
    return Videos;
  }
  std::optional<QString> ChooseImageFolder(QWidget*, const QString& start) override {
    ImageFolderStart = start;
    return ImageFolder;
  }
  std::optional<QString> ChooseMaster(QWidget*, const QString& name,
                                      const QString& start) override {
    MasterName = name;
    MasterStart = start;
    return Master;
  }
  bool BrowseForFolder(QWidget*, const QString& title, std::string& folder) override {
    FolderTitle = title;
    FolderStart = folder;
    if (!Folder) return false;
    folder = *Folder;
    return true;
  }
  void ShowMessage(QWidget*, const QString& title, const QString& text) override {
    Boxes.push_back({QStringLiteral("message"), title, text});
  }
  void ShowError(QWidget*, const QString& title, const QString& text) override {
    Boxes.push_back({QStringLiteral("error"), title, text});
  }
  bool ConfirmStopRun(QWidget*) override {
    ++ConfirmsShown;
    return ConfirmAnswer;
  }
  bool ConfirmStop(QWidget*) override {
    ++ConfirmsShown;
    return ConfirmAnswer;
  }
  TReplaceChoice AskReplace(QWidget*, const QStringList& existing) override {
    ReplaceAsked.push_back(existing);
    return ReplaceAnswer;
  }
  void ShowAbout(QWidget*, const QString& title, const QString& text) override {
    Boxes.push_back({QStringLiteral("about"), title, text});
  }
};
