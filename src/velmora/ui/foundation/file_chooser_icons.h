#pragma once

class QAbstractFileIconProvider;

namespace velmora::ui {

/// The icons and kinds Qt's file chooser shows, told from the names alone. Qt's own read the first bytes of every
/// file the chooser lists; on the folder of the live database that opened and closed the database, its "-wal" and
/// its "-shm" in this process, which drops every lock SQLite holds on them here, and the next process to open the
/// database then cut the shared memory this process's connections have mapped. Shared by every chooser, never
/// destroyed (the chooser's model asks it until the model is gone).
QAbstractFileIconProvider& name_only_file_icons();

} // namespace velmora::ui
