#include "velmora/bootstrap/command_line_help.h"

namespace velmora::bootstrap {

std::string program_help()
{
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
  --help                            Muestra esta ayuda.

Variables de entorno:
  ATTENDANCE_HOME                       Carpeta base de los datos, la configuración y los registros.
  ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS   "1" activa las herramientas de desarrollo (datos demo en el inicio de
                                        sesión, reloj global editable).
  ATTENDANCE_TIMEZONE                   Zona horaria de las marcaciones móviles (por defecto America/Bogota).
  ATTENDANCE_BACKUP_PASSWORD            Contraseña de las copias de seguridad cifradas.
  ATTENDANCE_MFA_MASTER_KEY             Clave maestra de los secretos del segundo factor.
  ATTENDANCE_VENDOR_PUBLIC_KEY_PATH     Clave pública del proveedor en compilaciones de desarrollo
                                        (./scripts/run la fija para la central local de pruebas).
  DISPLAY, WAYLAND_DISPLAY              Pantalla donde se abren las ventanas.
  QT_QPA_PLATFORM                       Plataforma gráfica de Qt; "offscreen" sirve a los roles sin ventana.
)";
}

std::optional<std::string> missing_display_message(const EnvironmentLookup& environment)
{
#if defined(__linux__)
    const std::string platform = environment("QT_QPA_PLATFORM");
    const bool wants_x11 = platform.empty() || platform.starts_with("xcb");
    const bool wants_wayland = platform.empty() || platform.starts_with("wayland");
    if (!wants_x11 && !wants_wayland) {
        return std::nullopt;
    }
    if ((wants_x11 && !environment("DISPLAY").empty()) || (wants_wayland && !environment("WAYLAND_DISPLAY").empty())) {
        return std::nullopt;
    }
    return "No hay pantalla disponible: defina DISPLAY (por ejemplo DISPLAY=:0) o, para los roles sin ventana, "
           "QT_QPA_PLATFORM=offscreen.";
#else
    (void)environment;
    return std::nullopt;
#endif
}

} // namespace velmora::bootstrap
