/*
 * Holds two texts the program can print before opening a window: the fixed help page and the
 * one-line message for a session without a display. The display check decides from environment
 * variables alone, read through the lookup the caller passes in, so it never contacts a display
 * server. Its test is compiled for Linux only; elsewhere it reports no problem.
 */
#include "velmora/bootstrap/command_line_help.h"

namespace velmora::bootstrap {

// Returns one fixed literal, with nothing generated from the roles or the settings code, so a new
// option, variable or default has to be written into this text by hand.
std::string program_help()
{
    // In a raw literal the line breaks and column padding are printed exactly as typed, and the
    // text already ends with a newline. The first closing parenthesis directly followed by a
    // double quote ends the literal, so that pair cannot appear inside the help.
    return R"(uso: velmora [ROL] [OPCIONES]

Roles:
  (sin argumentos)                  En una compilación de desarrollo abre el cliente de escritorio; en una
                                    instalación, el supervisor que lo arranca y lo reinicia si se cae.
  --attendance-worker               Cliente de escritorio (el proceso que vigila el supervisor).
  --qr-kiosk-worker OPCIONES        Estación de marcación QR: --station-id ID --branch-id ID
                                    --company-name NOMBRE --notify-path RUTA [--camera-index N] [--display-only]
  --health-check                    Comprueba la base de datos y las carpetas sin abrir ventanas; sale con 0 si
                                    todo está bien.
  --provision-central-link ARCHIVO  Vincula la instalación con la central a partir de un archivo JSON con
                                    "endpoint" y "token" ("-" lo lee de la entrada estándar); sale con 0, 1 o 2.
  -h, --help                        Muestra esta ayuda.

Variables de entorno:
  ATTENDANCE_HOME                       Carpeta base de los datos, la configuración y los registros. Sin ella, una
                                        compilación de desarrollo usa la carpeta del proyecto y una instalación
                                        LOCALAPPDATA/Velmora o XDG_DATA_HOME/Velmora (~/.local/share/Velmora).
  ATTENDANCE_DB_URL                     Base de datos como "sqlite:///RUTA" (por defecto data/attendance.db de la
                                        carpeta base).
  ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS   "1" activa las herramientas de desarrollo (datos demo en el inicio de
                                        sesión, reloj global editable).
  ATTENDANCE_TIMEZONE                   Zona horaria de las marcaciones móviles (por defecto America/Bogota).
  ATTENDANCE_BACKUP_PASSWORD            Contraseña de las copias de seguridad cifradas.
  ATTENDANCE_MFA_MASTER_KEY             Clave maestra de los secretos del segundo factor.
  ATTENDANCE_VENDOR_PUBLIC_KEY_PATH     Clave pública del proveedor en compilaciones de desarrollo
                                        (./scripts/run la fija para la central local de pruebas).
  ATTENDANCE_LOCATION_INTEGRITY_MODE    "AUDIT" (por defecto) acepta las marcaciones en línea sin integridad de
                                        ubicación verificada y las deja en revisión; "ENFORCE" las rechaza.
  ATTENDANCE_GEOCODING_URL              Servicio de búsqueda de direcciones de las geocercas (por defecto el de
                                        OpenStreetMap).
  ATTENDANCE_MAP_TILE_URL               Plantilla de las teselas del mapa de geocercas, con {z}, {x} e {y}.
  ATTENDANCE_MAP_ATTRIBUTION            Texto de atribución que se muestra sobre ese mapa.
  ATTENDANCE_DEBUG_UI_ACTIVITY          "1" recuerda los últimos clics y cierres de la interfaz (nunca lo escrito)
                                        para el contexto de los registros y diagnósticos.
  ATTENDANCE_DEBUG_TOPLEVEL             "1" advierte en el registro de las ventanas sueltas de 96 por 96 píxeles o
                                        menos.
  ATTENDANCE_PROCESS_ROLE               La fija el programa para su estación QR ("qr_kiosk": registros propios); no
                                        se fija a mano.
  HOME, XDG_DATA_HOME, LOCALAPPDATA     La carpeta personal ("~" en las rutas); la de datos del usuario, con sus
                                        claves protegidas y la carpeta base de una instalación; LOCALAPPDATA, si
                                        está definida, pasa delante de XDG_DATA_HOME para esa carpeta base.
  PATH                                  Dónde se buscan los programas que se inician por nombre.
  DISPLAY, WAYLAND_DISPLAY              Pantalla donde se abren las ventanas.
  QT_QPA_PLATFORM                       Plataforma gráfica de Qt; "offscreen" sirve a los roles sin ventana.

Solo en compilaciones de desarrollo y de prueba (una instalación las ignora):
  VELMORA_AUTOMATION_SOCKET             Socket local por el que las pruebas de extremo a extremo manejan el cliente.
  VELMORA_TEST_CA_FILE                  Autoridad adicional en la que confía la conexión con la central.
  VELMORA_TEST_FRAMES_DIR               Carpeta de imágenes que la estación QR ofrece y lee como cámara.
  VELMORA_TEST_CHALLENGE_LIFETIME_S     Vida en segundos de los desafíos de esa estación.
)";
}

// Works out which window systems the chosen Qt platform could use, then asks whether at least one
// of them has its variable set. An empty result means the role may go on; a text means it should
// be shown instead of opening windows.
std::optional<std::string> missing_display_message(const EnvironmentLookup& environment)
{
#if defined(__linux__)
    // The lookup gives an empty string for an unset variable, so an unset QT_QPA_PLATFORM and one
    // set to nothing are treated alike.
    const std::string platform = environment("QT_QPA_PLATFORM");
    // With no platform named, both flags become true and either display variable is enough.
    // Matching by prefix also accepts longer names: "wayland-egl" counts as Wayland.
    const bool wants_x11 = platform.empty() || platform.starts_with("xcb");
    const bool wants_wayland = platform.empty() || platform.starts_with("wayland");
    // A platform such as "offscreen" matches neither prefix and passes without looking at the
    // display variables.
    if (!wants_x11 && !wants_wayland) {
        return std::nullopt;
    }
    // Each variable counts only for its own window system: with QT_QPA_PLATFORM=wayland and only
    // DISPLAY=:0 set, the message is still returned. The test is for a non-empty value, so a
    // variable naming a display that does not answer passes here.
    if ((wants_x11 && !environment("DISPLAY").empty()) || (wants_wayland && !environment("WAYLAND_DISPLAY").empty())) {
        return std::nullopt;
    }
    return "No hay pantalla disponible: defina DISPLAY (por ejemplo DISPLAY=:0) o, para los roles sin ventana, "
           "QT_QPA_PLATFORM=offscreen.";
#else
    (void)environment;
    // No display variable is consulted on other systems, so the window roles are never held back
    // there.
    return std::nullopt;
#endif
}

} // namespace velmora::bootstrap
