#pragma once

#include <QString>

#include "velmora/ui/shell/central_messages.h"

class QWidget;

namespace velmora::ui {

/// What the update notice shows; every text is plain text.
struct UpdateNoticeContent
{
    QString title;
    QString text;
    QString informative;
    /// Empty when the offer has no notes.
    QString detailed;
};

enum class UpdateNoticeChoice
{
    /// "Instalar actualización".
    Install,
    /// "Recordar al volver a abrir", or the box closed.
    RemindLater,
    /// "No mostrar esta versión".
    NeverShowVersion,
};

/// The modal boxes of the periodic central work, a seam so tests answer them without real boxes.
class CentralWorkBoxes
{
public:
    virtual ~CentralWorkBoxes() = default;

    /// One OK button; returns when the box is closed.
    virtual void show_central_message(QWidget* parent, const CentralMessageBoxContent& content) = 0;
    virtual UpdateNoticeChoice show_update_notice(QWidget* parent, const UpdateNoticeContent& content) = 0;
};

/// The real boxes.
class QtCentralWorkBoxes final : public CentralWorkBoxes
{
public:
    void show_central_message(QWidget* parent, const CentralMessageBoxContent& content) override;
    UpdateNoticeChoice show_update_notice(QWidget* parent, const UpdateNoticeContent& content) override;
};

} // namespace velmora::ui
