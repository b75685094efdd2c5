#include "platform/sim/demo_world_tables.hpp"

#include <fmt/format.h>

namespace quillmar::platform::sim::demo {

namespace {

constexpr const char* LS = "NT AUTHORITY\\LocalService";
constexpr const char* NS = "NT AUTHORITY\\NetworkService";
constexpr const char* SYS = "LocalSystem";
constexpr const char* NETSVCS = "%SystemRoot%\\system32\\svchost.exe -k netsvcs -p";
constexpr const char* LSNR = "%SystemRoot%\\system32\\svchost.exe -k LocalServiceNetworkRestricted -p";
constexpr const char* LSYSNR = "%SystemRoot%\\system32\\svchost.exe -k LocalSystemNetworkRestricted -p";
constexpr const char* LSNONET = "%SystemRoot%\\system32\\svchost.exe -k LocalServiceNoNetwork -p";
constexpr const char* LSFW = "%SystemRoot%\\system32\\svchost.exe -k LocalServiceNoNetworkFirewall -p";
constexpr const char* LSVC = "%SystemRoot%\\system32\\svchost.exe -k LocalService -p";
constexpr const char* NSVC = "%SystemRoot%\\system32\\svchost.exe -k NetworkService -p";
constexpr const char* DCOM = "%SystemRoot%\\system32\\svchost.exe -k DcomLaunch -p";
constexpr const char* RPCSS = "%SystemRoot%\\system32\\svchost.exe -k RPCSS -p";
constexpr const char* LSASS = "C:\\Windows\\system32\\lsass.exe";
constexpr const char* APPMODEL = "%SystemRoot%\\system32\\svchost.exe -k appmodel -p";
constexpr const char* WSAPPX = "%SystemRoot%\\system32\\svchost.exe -k wsappx -p";
constexpr const char* UNISTACK = "%SystemRoot%\\system32\\svchost.exe -k UnistackSvcGroup";
constexpr const char* NSNR = "%SystemRoot%\\system32\\svchost.exe -k NetworkServiceNetworkRestricted -p";
constexpr const char* LSANR = "%SystemRoot%\\system32\\svchost.exe -k LocalServiceAndNoImpersonation -p";

constexpr Svc SERVICES[] = {
    {"AarSvc_4f1a2", "Agent Activation Runtime_4f1a2", "user_share_instance", "demand", false, "C:\\Windows\\system32\\svchost.exe -k AarSvcGroup -p", nullptr},
    {"AdobeARMservice", "Adobe Acrobat Update Service", "own_process", "auto", true, "\"C:\\Program Files (x86)\\Common Files\\Adobe\\ARM\\1.0\\armsvc.exe\"", SYS},
    {"AJRouter", "AllJoyn Router Service", "share_process", "demand", false, LSNR, LS},
    {"ALG", "Application Layer Gateway Service", "own_process", "demand", false, "%SystemRoot%\\System32\\alg.exe", LS},
    {"AppIDSvc", "Application Identity", "share_process", "demand", false, LSNR, LS},
    {"Appinfo", "Application Information", "share_process", "demand", true, NETSVCS, SYS},
    {"AppMgmt", "Application Management", "share_process", "demand", false, NETSVCS, SYS},
    {"AppReadiness", "App Readiness", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k AppReadiness -p", SYS},
    {"AppXSvc", "AppX Deployment Service (AppXSVC)", "share_process", "demand", true, WSAPPX, SYS},
    {"AudioEndpointBuilder", "Windows Audio Endpoint Builder", "share_process", "auto", true, LSYSNR, SYS},
    {"Audiosrv", "Windows Audio", "own_process", "auto", true, "%SystemRoot%\\System32\\svchost.exe -k LocalServiceNetworkRestricted -p", LS},
    {"autotimesvc", "Cellular Time", "share_process", "demand", false, LSVC, LS},
    {"AxInstSV", "ActiveX Installer (AxInstSV)", "share_process", "demand", false, "%SystemRoot%\\system32\\svchost.exe -k AxInstSVGroup", SYS},
    {"BackupAgent", "Contoso Backup Agent", "own_process", "auto", true, "\"C:\\Program Files\\Contoso\\Backup\\agent.exe\" --vault https://backup-svc:Vault2024@backup.contoso.example/jordan", SYS},
    {"BDESVC", "BitLocker Drive Encryption Service", "share_process", "demand", true, NETSVCS, SYS},
    {"BFE", "Base Filtering Engine", "share_process", "auto", true, LSFW, LS},
    {"BITS", "Background Intelligent Transfer Service", "share_process", "auto", true, NETSVCS, SYS},
    {"BrokerInfrastructure", "Background Tasks Infrastructure Service", "share_process", "auto", true, DCOM, SYS},
    {"BTAGService", "Bluetooth Audio Gateway Service", "share_process", "demand", true, LSNR, LS},
    {"BthAvctpSvc", "AVCTP service", "share_process", "demand", true, LSVC, LS},
    {"bthserv", "Bluetooth Support Service", "share_process", "demand", true, LSVC, LS},
    {"camsvc", "Capability Access Manager Service", "share_process", "demand", true, APPMODEL, SYS},
    {"cbdhsvc_4f1a2", "Clipboard User Service_4f1a2", "user_share_instance", "auto", true, "C:\\Windows\\system32\\svchost.exe -k ClipboardSvcGroup -p", nullptr},
    {"CDPSvc", "Connected Devices Platform Service", "share_process", "auto", true, LSVC, LS},
    {"CDPUserSvc_4f1a2", "Connected Devices Platform User Service_4f1a2", "user_share_instance", "auto", true, UNISTACK, nullptr},
    {"CertPropSvc", "Certificate Propagation", "share_process", "demand", false, NETSVCS, SYS},
    {"ClickToRunSvc", "Microsoft Office Click-to-Run Service", "own_process", "auto", true, "\"C:\\Program Files\\Common Files\\Microsoft Shared\\ClickToRun\\OfficeClickToRun.exe\" /service", SYS},
    {"ClipSVC", "Client License Service (ClipSVC)", "share_process", "demand", false, WSAPPX, SYS},
    {"COMSysApp", "COM+ System Application", "own_process", "demand", false, "%SystemRoot%\\system32\\dllhost.exe /Processid:{02D4B3F1-FD88-11D1-960D-00805FC79235}", SYS},
    {"CoreMessagingRegistrar", "CoreMessaging", "share_process", "auto", true, LSNONET, LS},
    {"CryptSvc", "Cryptographic Services", "share_process", "auto", true, NSVC, NS},
    {"CscService", "Offline Files", "share_process", "demand", false, LSYSNR, SYS},
    {"DcomLaunch", "DCOM Server Process Launcher", "share_process", "auto", true, DCOM, SYS},
    {"defragsvc", "Optimize drives", "own_process", "demand", false, "%SystemRoot%\\system32\\svchost.exe -k defragsvc", SYS},
    {"DeviceAssociationService", "Device Association Service", "share_process", "auto", true, LSYSNR, SYS},
    {"DeviceInstall", "Device Install Service", "share_process", "demand", false, DCOM, SYS},
    {"DevQueryBroker", "DevQuery Background Discovery Broker", "share_process", "demand", false, LSYSNR, SYS},
    {"Dhcp", "DHCP Client", "share_process", "auto", true, LSNR, LS},
    {"diagsvc", "Diagnostic Execution Service", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k diagnostics", SYS},
    {"DiagTrack", "Connected User Experiences and Telemetry", "own_process", "auto", true, "%SystemRoot%\\System32\\svchost.exe -k utcsvc -p", SYS},
    {"DispBrokerDesktopSvc", "Display Policy Service", "share_process", "auto", true, LSVC, LS},
    {"DisplayEnhancementService", "Display Enhancement Service", "share_process", "demand", true, LSYSNR, SYS},
    {"DmEnrollmentSvc", "Device Management Enrollment Service", "share_process", "demand", false, NETSVCS, SYS},
    {"dmwappushservice", "Device Management Wireless Application Protocol (WAP) Push message Routing Service", "share_process", "demand", false, NETSVCS, SYS},
    {"Dnscache", "DNS Client", "share_process", "auto", true, NSVC, NS},
    {"DoSvc", "Delivery Optimization", "share_process", "auto", true, NSVC, NS},
    {"dot3svc", "Wired AutoConfig", "share_process", "demand", false, LSYSNR, SYS},
    {"DPS", "Diagnostic Policy Service", "share_process", "auto", true, LSNONET, LS},
    {"DsmSvc", "Device Setup Manager", "share_process", "demand", true, NETSVCS, SYS},
    {"DsSvc", "Data Sharing Service", "share_process", "demand", true, LSYSNR, SYS},
    {"DusmSvc", "Data Usage", "share_process", "auto", true, LSNONET, LS},
    {"Eaphost", "Extensible Authentication Protocol", "share_process", "demand", false, NETSVCS, SYS},
    {"edgeupdate", "Microsoft Edge Update Service (edgeupdate)", "own_process", "auto", false, "\"C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe\" /svc", SYS},
    {"edgeupdatem", "Microsoft Edge Update Service (edgeupdatem)", "own_process", "demand", false, "\"C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe\" /medsvc", SYS},
    {"EFS", "Encrypting File System (EFS)", "share_process", "demand", false, LSASS, SYS},
    {"embeddedmode", "Embedded Mode", "share_process", "demand", false, LSYSNR, SYS},
    {"EventLog", "Windows Event Log", "share_process", "auto", true, LSNR, LS},
    {"EventSystem", "COM+ Event System", "share_process", "auto", true, LSVC, LS},
    {"Fax", "Fax", "own_process", "demand", false, "%SystemRoot%\\system32\\fxssvc.exe", NS},
    {"fdPHost", "Function Discovery Provider Host", "share_process", "demand", true, LSVC, LS},
    {"FDResPub", "Function Discovery Resource Publication", "share_process", "demand", true, "%SystemRoot%\\system32\\svchost.exe -k LocalServiceAndNoImpersonation -p", LS},
    {"fhsvc", "File History Service", "share_process", "demand", false, LSYSNR, SYS},
    {"FontCache", "Windows Font Cache Service", "share_process", "auto", true, LSVC, LS},
    {"FrameServer", "Windows Camera Frame Server", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k Camera", SYS},
    {"GoogleChromeElevationService", "Google Chrome Elevation Service (GoogleChromeElevationService)", "own_process", "demand", false, "\"C:\\Program Files\\Google\\Chrome\\Application\\131.0.6778.140\\elevation_service.exe\"", SYS},
    {"gpsvc", "Group Policy Client", "share_process", "auto", true, NETSVCS, SYS},
    {"gupdate", "Google Update Service (gupdate)", "own_process", "auto", false, "\"C:\\Program Files (x86)\\Google\\Update\\GoogleUpdate.exe\" /svc", SYS},
    {"gupdatem", "Google Update Service (gupdatem)", "own_process", "demand", false, "\"C:\\Program Files (x86)\\Google\\Update\\GoogleUpdate.exe\" /medsvc", SYS},
    {"hidserv", "Human Interface Device Service", "share_process", "demand", true, LSYSNR, SYS},
    {"HvHost", "HV Host Service", "share_process", "demand", false, LSYSNR, SYS},
    {"icssvc", "Windows Mobile Hotspot Service", "share_process", "demand", false, LSNR, LS},
    {"igccservice", "Intel(R) Graphics Command Center Service", "own_process", "auto", true, "C:\\Windows\\System32\\DriverStore\\FileRepository\\iigd_dch.inf_amd64_0a1b9c4d7e3f2a61\\IntelGraphicsCommandCenterService.exe", SYS},
    {"IKEEXT", "IKE and AuthIP IPsec Keying Modules", "share_process", "demand", false, NETSVCS, SYS},
    {"InstallService", "Microsoft Store Install Service", "share_process", "demand", true, NETSVCS, SYS},
    {"iphlpsvc", "IP Helper", "share_process", "auto", true, NETSVCS, SYS},
    {"jhi_service", "Intel(R) Dynamic Application Loader Host Interface Service", "own_process", "demand", false, "C:\\Windows\\System32\\DriverStore\\FileRepository\\dal.inf_amd64_7e1c3a0b4f9d2e85\\jhi_service.exe", SYS},
    {"KeyIso", "CNG Key Isolation", "share_process", "demand", true, LSASS, SYS},
    {"LanmanServer", "Server", "share_process", "auto", true, "%SystemRoot%\\system32\\svchost.exe -k smbsvcs", SYS},
    {"LanmanWorkstation", "Workstation", "share_process", "auto", true, NSVC, NS},
    {"lfsvc", "Geolocation Service", "share_process", "demand", true, NETSVCS, SYS},
    {"LicenseManager", "Windows License Manager Service", "share_process", "demand", true, LSVC, LS},
    {"lltdsvc", "Link-Layer Topology Discovery Mapper", "share_process", "demand", false, LSVC, LS},
    {"lmhosts", "TCP/IP NetBIOS Helper", "share_process", "demand", true, LSNR, LS},
    {"LMS", "Intel(R) Management and Security Application Local Management Service", "own_process", "auto", true, "\"C:\\Program Files (x86)\\Intel\\Intel(R) Management Engine Components\\LMS\\LMS.exe\"", SYS},
    {"LSM", "Local Session Manager", "share_process", "auto", true, DCOM, SYS},
    {"MapsBroker", "Downloaded Maps Manager", "share_process", "auto", false, NSVC, NS},
    {"MicrosoftEdgeElevationService", "Microsoft Edge Elevation Service (MicrosoftEdgeElevationService)", "own_process", "demand", false, "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\131.0.2903.86\\elevation_service.exe\"", SYS},
    {"MozillaMaintenance", "Mozilla Maintenance Service", "own_process", "demand", false, "\"C:\\Program Files (x86)\\Mozilla Maintenance Service\\maintenanceservice.exe\"", SYS},
    {"mpssvc", "Windows Defender Firewall", "share_process", "auto", true, LSFW, LS},
    {"MSDTC", "Distributed Transaction Coordinator", "own_process", "demand", false, "%SystemRoot%\\System32\\msdtc.exe", NS},
    {"MSiSCSI", "Microsoft iSCSI Initiator Service", "share_process", "demand", false, NETSVCS, SYS},
    {"msiserver", "Windows Installer", "own_process", "demand", false, "%systemroot%\\system32\\msiexec.exe /V", SYS},
    {"NcbService", "Network Connection Broker", "share_process", "demand", true, LSYSNR, SYS},
    {"NcdAutoSetup", "Network Connected Devices Auto-Setup", "share_process", "demand", true, LSNR, LS},
    {"Netlogon", "Netlogon", "share_process", "demand", false, LSASS, SYS},
    {"Netman", "Network Connections", "share_process", "demand", true, LSYSNR, SYS},
    {"netprofm", "Network List Service", "share_process", "demand", true, LSVC, LS},
    {"NetSetupSvc", "Network Setup Service", "share_process", "demand", false, NETSVCS, SYS},
    {"NetTcpPortSharing", "Net.Tcp Port Sharing Service", "share_process", "disabled", false, "%SystemRoot%\\Microsoft.NET\\Framework64\\v4.0.30319\\SMSvcHost.exe", LS},
    {"NlaSvc", "Network Location Awareness", "share_process", "auto", true, NSVC, NS},
    {"nsi", "Network Store Interface Service", "share_process", "auto", true, LSVC, LS},
    {"NVDisplay.ContainerLocalSystem", "NVIDIA Display Container LS", "own_process", "auto", true, "\"C:\\Windows\\System32\\DriverStore\\FileRepository\\nv_dispi.inf_amd64_5f1e9c3b0a7d4e26\\Display.NvContainer\\NVDisplay.Container.exe\" -s NVDisplay.ContainerLocalSystem -f \"C:\\ProgramData\\NVIDIA\\NVDisplay.ContainerLocalSystem.log\" -l 3 -d \"C:\\Windows\\System32\\DriverStore\\FileRepository\\nv_dispi.inf_amd64_5f1e9c3b0a7d4e26\\Display.NvContainer\\plugins\\LocalSystem\" -r -p 30000 -cfg NVDisplay.ContainerLocalSystem\\LocalSystem", SYS},
    {"OneDrive Updater Service", "OneDrive Updater Service", "own_process", "demand", false, "\"C:\\Program Files\\Microsoft OneDrive\\24.226.1110.0004\\OneDriveUpdaterService.exe\"", SYS},
    {"OneSyncSvc_4f1a2", "Sync Host_4f1a2", "user_share_instance", "auto", true, UNISTACK, nullptr},
    {"PcaSvc", "Program Compatibility Assistant Service", "share_process", "auto", true, LSYSNR, SYS},
    {"PerfHost", "Performance Counter DLL Host", "own_process", "demand", false, "%SystemRoot%\\SysWow64\\perfhost.exe", LS},
    {"PhoneSvc", "Phone Service", "share_process", "demand", false, LSVC, LS},
    {"PimIndexMaintenanceSvc_4f1a2", "Contact Data_4f1a2", "user_share_instance", "demand", false, UNISTACK, nullptr},
    {"PlugPlay", "Plug and Play", "share_process", "demand", true, DCOM, SYS},
    {"PolicyAgent", "IPsec Policy Agent", "share_process", "demand", false, NSNR, NS},
    {"Power", "Power", "share_process", "auto", true, DCOM, SYS},
    {"PrintNotify", "Printer Extensions and Notifications", "share_process", "demand", false, "%SystemRoot%\\system32\\svchost.exe -k print", SYS},
    {"ProfSvc", "User Profile Service", "share_process", "auto", true, NETSVCS, SYS},
    {"QWAVE", "Quality Windows Audio Video Experience", "share_process", "demand", false, LSANR, LS},
    {"RasMan", "Remote Access Connection Manager", "share_process", "demand", true, NETSVCS, SYS},
    {"RemoteRegistry", "Remote Registry", "share_process", "disabled", false, "%SystemRoot%\\system32\\svchost.exe -k localService -p", LS},
    {"RmSvc", "Radio Management Service", "share_process", "demand", true, LSNR, LS},
    {"RpcEptMapper", "RPC Endpoint Mapper", "share_process", "auto", true, RPCSS, NS},
    {"RpcLocator", "Remote Procedure Call (RPC) Locator", "own_process", "demand", false, "%SystemRoot%\\system32\\locator.exe", NS},
    {"RpcSs", "Remote Procedure Call (RPC)", "share_process", "auto", true, RPCSS, NS},
    {"RtkAudioUniversalService", "Realtek Audio Universal Service", "own_process", "auto", true, "\"C:\\Windows\\System32\\RtkAudUService64.exe\"", SYS},
    {"SamSs", "Security Accounts Manager", "share_process", "auto", true, LSASS, SYS},
    {"SCardSvr", "Smart Card", "share_process", "demand", false, LSANR, LS},
    {"Schedule", "Task Scheduler", "share_process", "auto", true, NETSVCS, SYS},
    {"SCPolicySvc", "Smart Card Removal Policy", "share_process", "demand", false, NETSVCS, SYS},
    {"SDRSVC", "Windows Backup", "share_process", "demand", false, "%systemroot%\\system32\\svchost.exe -k SDRSVC", SYS},
    {"seclogon", "Secondary Logon", "share_process", "demand", false, NETSVCS, SYS},
    {"SecurityHealthService", "Windows Security Service", "own_process", "demand", true, "%SystemRoot%\\system32\\SecurityHealthService.exe", SYS},
    {"Sense", "Windows Defender Advanced Threat Protection Service", "own_process", "demand", false, "\"%ProgramFiles%\\Windows Defender Advanced Threat Protection\\MsSense.exe\"", SYS},
    {"SENS", "System Event Notification Service", "share_process", "auto", true, NETSVCS, SYS},
    {"SessionEnv", "Remote Desktop Configuration", "share_process", "demand", false, NETSVCS, SYS},
    {"SgrmBroker", "System Guard Runtime Monitor Broker", "own_process", "auto", true, "%SystemRoot%\\system32\\sgrmbroker.exe", SYS},
    {"SharedAccess", "Internet Connection Sharing (ICS)", "share_process", "demand", false, NETSVCS, SYS},
    {"ShellHWDetection", "Shell Hardware Detection", "share_process", "auto", true, NETSVCS, SYS},
    {"shpamsvc", "Shared PC Account Manager", "share_process", "disabled", false, NETSVCS, SYS},
    {"smphost", "Microsoft Storage Spaces SMP", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k smphost", NS},
    {"Spooler", "Print Spooler", "own_process_interactive", "auto", true, "%SystemRoot%\\System32\\spoolsv.exe", SYS},
    {"sppsvc", "Software Protection", "own_process", "auto", false, "%SystemRoot%\\system32\\sppsvc.exe", NS},
    {"SSDPSRV", "SSDP Discovery", "share_process", "demand", true, LSANR, LS},
    {"ssh-agent", "OpenSSH Authentication Agent", "own_process", "disabled", false, "%SystemRoot%\\System32\\OpenSSH\\ssh-agent.exe", SYS},
    {"SstpSvc", "Secure Socket Tunneling Protocol Service", "share_process", "demand", true, LSVC, LS},
    {"StateRepository", "State Repository Service", "share_process", "demand", true, APPMODEL, SYS},
    {"Steam Client Service", "Steam Client Service", "own_process", "demand", false, "\"C:\\Program Files (x86)\\Common Files\\Steam\\steamservice.exe\" /RunAsService", SYS},
    {"StiSvc", "Windows Image Acquisition (WIA)", "share_process", "demand", true, "%SystemRoot%\\system32\\svchost.exe -k imgsvc", LS},
    {"StorSvc", "Storage Service", "share_process", "demand", true, LSYSNR, SYS},
    {"SysMain", "SysMain", "share_process", "auto", true, LSYSNR, SYS},
    {"SystemEventsBroker", "System Events Broker", "share_process", "auto", true, DCOM, SYS},
    {"TabletInputService", "Touch Keyboard and Handwriting Panel Service", "share_process", "demand", true, LSYSNR, SYS},
    {"TapiSrv", "Telephony", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k NetworkService -p", NS},
    {"TermService", "Remote Desktop Services", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k termsvcs", NS},
    {"TextInputManagementService", "Text Input Management Service", "share_process", "auto", true, NETSVCS, SYS},
    {"Themes", "Themes", "share_process", "auto", true, NETSVCS, SYS},
    {"TimeBrokerSvc", "Time Broker", "share_process", "demand", true, LSNR, LS},
    {"TokenBroker", "Web Account Manager", "share_process", "demand", true, NETSVCS, SYS},
    {"TrkWks", "Distributed Link Tracking Client", "share_process", "auto", true, LSYSNR, SYS},
    {"TrustedInstaller", "Windows Modules Installer", "own_process", "demand", false, "%SystemRoot%\\servicing\\TrustedInstaller.exe", SYS},
    {"tzautoupdate", "Auto Time Zone Updater", "share_process", "disabled", false, LSVC, LS},
    {"UmRdpService", "Remote Desktop Services UserMode Port Redirector", "share_process", "demand", false, LSYSNR, SYS},
    {"UnistoreSvc_4f1a2", "User Data Storage_4f1a2", "user_share_instance", "demand", true, UNISTACK, nullptr},
    {"UserDataSvc_4f1a2", "User Data Access_4f1a2", "user_share_instance", "demand", true, UNISTACK, nullptr},
    {"UserManager", "User Manager", "share_process", "auto", true, NETSVCS, SYS},
    {"UsoSvc", "Update Orchestrator Service", "share_process", "auto", true, NETSVCS, SYS},
    {"VaultSvc", "Credential Manager", "share_process", "demand", true, LSASS, SYS},
    {"vds", "Virtual Disk", "own_process", "demand", false, "%SystemRoot%\\System32\\vds.exe", SYS},
    {"VSS", "Volume Shadow Copy", "own_process", "demand", false, "%systemroot%\\system32\\vssvc.exe", SYS},
    {"W32Time", "Windows Time", "share_process", "demand", false, LSVC, LS},
    {"WaaSMedicSvc", "Windows Update Medic Service", "share_process", "demand", false, "%systemroot%\\system32\\svchost.exe -k wusvcs -p", SYS},
    {"WbioSrvc", "Windows Biometric Service", "share_process", "demand", true, "%SystemRoot%\\system32\\svchost.exe -k WbioSvcGroup", SYS},
    {"Wcmsvc", "Windows Connection Manager", "share_process", "auto", true, LSNR, LS},
    {"WdiServiceHost", "Diagnostic Service Host", "share_process", "demand", true, LSVC, LS},
    {"WdiSystemHost", "Diagnostic System Host", "share_process", "demand", true, LSYSNR, SYS},
    {"WdNisSvc", "Microsoft Defender Antivirus Network Inspection Service", "own_process", "demand", true, "__DEFENDER__\\NisSrv.exe\"", LS},
    {"Wecsvc", "Windows Event Collector", "share_process", "demand", false, NSVC, NS},
    {"WerSvc", "Windows Error Reporting Service", "share_process", "demand", false, "%SystemRoot%\\System32\\svchost.exe -k WerSvcGroup", SYS},
    {"WinDefend", "Microsoft Defender Antivirus Service", "own_process", "auto", true, "__DEFENDER__\\MsMpEng.exe\"", SYS},
    {"WinHttpAutoProxySvc", "WinHTTP Web Proxy Auto-Discovery Service", "share_process", "demand", true, LSNR, LS},
    {"Winmgmt", "Windows Management Instrumentation", "share_process", "auto", true, NETSVCS, SYS},
    {"WinRM", "Windows Remote Management (WS-Management)", "share_process", "demand", false, NSVC, NS},
    {"wlidsvc", "Microsoft Account Sign-in Assistant", "share_process", "demand", true, NETSVCS, SYS},
    {"WlanSvc", "WLAN AutoConfig", "share_process", "auto", true, LSYSNR, SYS},
    {"wmiApSrv", "WMI Performance Adapter", "own_process", "demand", false, "%systemroot%\\system32\\wbem\\WmiApSrv.exe", SYS},
    {"WMIRegistrationService", "Intel(R) Management Engine WMI Provider Registration", "own_process", "auto", true, "C:\\Windows\\System32\\DriverStore\\FileRepository\\mewmiprov.inf_amd64_3c9e0b7d1a4f8e52\\WMIRegistrationService.exe", SYS},
    {"WpnService", "Windows Push Notifications System Service", "share_process", "auto", true, NETSVCS, SYS},
    {"WpnUserService_4f1a2", "Windows Push Notifications User Service_4f1a2", "user_share_instance", "auto", true, "C:\\Windows\\system32\\svchost.exe -k UnistackSvcGroup", nullptr},
    {"wscsvc", "Security Center", "share_process", "auto", true, LSNR, LS},
    {"WSearch", "Windows Search", "own_process", "auto", true, "%systemroot%\\system32\\SearchIndexer.exe /Embedding", SYS},
    {"wuauserv", "Windows Update", "share_process", "demand", true, NETSVCS, SYS},
    {"WwanSvc", "WWAN AutoConfig", "share_process", "demand", false, LSYSNR, SYS},
    {"XblAuthManager", "Xbox Live Auth Manager", "share_process", "demand", false, NETSVCS, SYS},
    {"XboxGipSvc", "Xbox Accessory Management Service", "share_process", "demand", false, NETSVCS, SYS},
    {"XboxNetApiSvc", "Xbox Live Networking Service", "share_process", "demand", false, NETSVCS, SYS},
    // Drivers: the device drivers' services, listed by the manager but not as Win32 services.
    {"ACPI", "Microsoft ACPI Driver", "kernel_driver", "boot", true, "System32\\drivers\\ACPI.sys", nullptr, "Core"},
    {"BthMini", "Bluetooth Radio Driver", "kernel_driver", "demand", true, "System32\\drivers\\BTHMINI.sys", nullptr},
    {"BTHUSB", "Bluetooth Radio USB Driver", "kernel_driver", "demand", true, "System32\\drivers\\BTHUSB.sys", nullptr},
    {"disk", "Disk Driver", "kernel_driver", "boot", true, "System32\\drivers\\disk.sys", nullptr, "SCSI Class"},
    {"GPIOClx0101", "Microsoft GPIO Class Extension Driver", "kernel_driver", "demand", true, "System32\\Drivers\\msgpioclx.sys", nullptr},
    {"HDAudBus", "Microsoft UAA Bus Driver for High Definition Audio", "kernel_driver", "demand", true, "System32\\drivers\\HDAudBus.sys", nullptr},
    {"HidUsb", "Microsoft HID Class Driver", "kernel_driver", "demand", true, "System32\\drivers\\hidusb.sys", nullptr},
    {"IntcAzAudAddService", "Service for Realtek HD Audio (WDM)", "kernel_driver", "demand", true, "System32\\drivers\\RTKVHD64.sys", nullptr},
    {"intelppm", "Intel Processor Driver", "kernel_driver", "system", true, "System32\\drivers\\intelppm.sys", nullptr},
    {"kbdhid", "Keyboard HID Driver", "kernel_driver", "demand", true, "System32\\drivers\\kbdhid.sys", nullptr},
    {"mouhid", "Mouse HID Driver", "kernel_driver", "demand", true, "System32\\drivers\\mouhid.sys", nullptr},
    {"MEIx64", "Intel(R) Management Engine Interface", "kernel_driver", "demand", true, "System32\\DriverStore\\FileRepository\\heci.inf_amd64_9f2c4e1a7b3d6c08\\x64\\TeeDriverW10x64.sys", nullptr},
    {"Netwtw14", "Intel(R) Wireless Adapter Driver for Windows 11 - 64 Bit", "kernel_driver", "demand", true, "System32\\drivers\\Netwtw14.sys", nullptr, "NDIS"},
    {"nvlddmkm", "nvlddmkm", "kernel_driver", "demand", true, "\\SystemRoot\\System32\\DriverStore\\FileRepository\\nv_dispi.inf_amd64_5f1e9c3b0a7d4e26\\nvlddmkm.sys", nullptr, "Video"},
    {"igfxn", "igfxn", "kernel_driver", "demand", true, "\\SystemRoot\\System32\\DriverStore\\FileRepository\\iigd_dch.inf_amd64_0a1b9c4d7e3f2a61\\igdkmdn64.sys", nullptr, "Video"},
    {"partmgr", "Partition driver", "kernel_driver", "boot", true, "System32\\drivers\\partmgr.sys", nullptr, "System Bus Extender"},
    {"pci", "PCI Bus Driver", "kernel_driver", "boot", true, "System32\\drivers\\pci.sys", nullptr, "Boot Bus Extender"},
    {"rt68cx21x64", "Realtek USB GbE Family Controller NT Driver", "kernel_driver", "demand", false, "System32\\drivers\\rt68cx21x64.sys", nullptr, "NDIS"},
    {"stornvme", "Microsoft Standard NVM Express Driver", "kernel_driver", "boot", true, "System32\\drivers\\stornvme.sys", nullptr, "SCSI miniport"},
    {"USBHUB3", "SuperSpeed Hub", "kernel_driver", "demand", true, "System32\\drivers\\UsbHub3.sys", nullptr, "Base"},
    {"USBXHCI", "USB xHCI Compliant Host Controller", "kernel_driver", "demand", true, "System32\\drivers\\USBXHCI.SYS", nullptr, "Base"},
    {"usbvideo", "USB Video Device (WDM)", "kernel_driver", "demand", true, "System32\\drivers\\usbvideo.sys", nullptr},
    {"volmgr", "Volume Manager Driver", "kernel_driver", "boot", true, "System32\\drivers\\volmgr.sys", nullptr, "System Bus Extender"},
    {"volume", "Volume driver", "kernel_driver", "boot", true, "System32\\drivers\\volume.sys", nullptr, "Volume"},
    {"WUDFRd", "Windows Driver Foundation - User-mode Driver Framework Reflector", "kernel_driver", "demand", true, "System32\\drivers\\WUDFRd.sys", nullptr},
    {"Ntfs", "Ntfs", "file_system_driver", "demand", true, nullptr, nullptr, "Boot File System"},
};

constexpr std::pair<const char*, const char*> MESSAGES[] = {
    {"0", "The operation completed successfully."},
    {"1", "Incorrect function."},
    {"2", "The system cannot find the file specified."},
    {"3", "The system cannot find the path specified."},
    {"5", "Access is denied."},
    {"6", "The handle is invalid."},
    {"8", "Not enough memory resources are available to process this command."},
    {"13", "The data is invalid."},
    {"14", "Not enough memory resources are available to complete this operation."},
    {"18", "There are no more files."},
    {"21", "The device is not ready."},
    {"50", "The request is not supported."},
    {"53", "The network path was not found."},
    {"87", "The parameter is incorrect."},
    {"122", "The data area passed to a system call is too small."},
    {"123", "The filename, directory name, or volume label syntax is incorrect."},
    {"124", "The system call level is not correct."},
    {"161", "The specified path is invalid."},
    {"203", "The system could not find the environment option that was entered."},
    {"223", "The file size exceeds the limit allowed and cannot be saved."},
    {"234", "More data is available."},
    {"259", "No more data is available."},
    {"267", "The directory name is invalid."},
    {"1004", "Invalid flags."},
    {"1015", "The configuration registry database is corrupt."},
    {"1058", "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
    {"1060", "The specified service does not exist as an installed service."},
    {"1065", "The database specified does not exist."},
    {"1168", "Element not found."},
    {"1223", "The operation was canceled by the user."},
    {"1251", "This operation is supported only when you are connected to the server."},
    {"1392", "The file or directory is corrupted and unreadable."},
    {"1460", "This operation returned because the timeout period expired."},
    {"1722", "The RPC server is unavailable."},
    {"1784", "The supplied user buffer is not valid for the requested operation."},
    {"4317", "The operation identifier is not valid."},
    {"15000", "The specified channel path is invalid."},
    {"15001", "The specified query is invalid."},
    {"15005", "The event data raised by the publisher is not compatible with the event template definition in the publisher's manifest."},
    {"15007", "The specified channel could not be found."},
    {"15011", "The query result is stale or invalid and must be recreated. This may be due to the log being cleared or rolling over after the query result was created."},
    {"15027", "The message resource is present but the message was not found in the message table."},
    {"0x80004001", "Not implemented"},
    {"0x80004002", "No such interface supported"},
    {"0x80004003", "Invalid pointer"},
    {"0x80004005", "Unspecified error"},
    {"0x8000FFFF", "Catastrophic failure"},
    {"0x80010106", "Cannot change thread mode after it is set."},
    {"0x80040110", "Class does not support aggregation (or class object is remote)"},
    {"0x80040154", "Class not registered"},
    {"0x800401F0", "CoInitialize has not been called."},
    {"0x8004131F", "An instance of this task is already running."},
    {"0x80041315", "The Task Scheduler service is not running."},
    {"0x80041326", "The task is disabled."},
    {"0x800710E0", "The operator or administrator has refused the request."},
    {"0x00041300", "Task is ready to run at its next scheduled time."},
    {"0x00041301", "Task is currently running."},
    {"0x00041302", "The task will not run at the scheduled times because it has been disabled."},
    {"0x00041303", "Task has not yet run."},
    {"0x00041306", "The last run of the task was terminated by the user."},
};

}  // namespace

std::span<const Svc> services() { return SERVICES; }

std::vector<Dev> devices() {
    std::vector<Dev> devs;
    auto add = [&](Dev d) { devs.push_back(std::move(d)); };
    const std::string ms = "Microsoft";
    const std::string std_sys = "(Standard system devices)";
    const std::string inbox = "10.0.26100.1";
    const std::string inbox_date = "6-21-2006";

    add({&CLS_COMPUTER, "ROOT\\ACPI_HAL\\0000", "ACPI x64-based PC", "", "(Standard computers)", "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI_HAL\\PNP0C08\\0", "Microsoft ACPI-Compliant System", "", ms, "ACPI", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\SYSTEM\\0000", "Plug and Play Software Device Enumerator", "", std_sys, "swenum", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\SYSTEM\\0001", "Microsoft System Management BIOS Driver", "", std_sys, "mssmbios", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\UMBUS\\0000", "UMBus Root Bus Enumerator", "", ms, "umbus", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\COMPOSITEBUS\\0000", "Composite Bus Enumerator", "", ms, "CompositeBus", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\VDRVROOT\\0000", "Microsoft Virtual Drive Enumerator", "", ms, "vdrvroot", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\NDISVIRTUALBUS\\0000", "NDIS Virtual Network Adapter Enumerator", "", ms, "NdisVirtualBus", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0A08\\0", "PCI Express Root Complex", "", std_sys, "pci", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0C0C\\2&DABA3FF&1", "ACPI Power Button", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0C0D\\2&DABA3FF&1", "ACPI Lid", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0C0E\\2&DABA3FF&1", "ACPI Sleep Button", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\ACPI000E\\2&DABA3FF&1", "Microsoft ACPI-Compliant Control Method Battery", "", ms, "CmBatt", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0B00\\4&2B06E8C4&0", "System CMOS/real time clock", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0C02\\1", "Motherboard resources", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0C02\\2", "Motherboard resources", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\PNP0103\\0", "High precision event timer", "", std_sys, "", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\INT33A1\\1", "Intel(R) Power Engine Plug-in", "", "INTEL", "intelpep", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ACPI\\INTC1056\\2&DABA3FF&1", "Intel(R) Serial IO GPIO Host Controller - INTC1056", "", "Intel Corporation", "iaLPSS2_GPIO2_ADL", "Intel Corporation", "30.100.2221.20", "5-30-2022"});
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_4621&SUBSYS_0B141028&REV_02\\3&11583659&0&00", "Intel(R) Host Bridge/DRAM Registers - 4621", "", "INTEL", "", "INTEL", "10.1.37.7", "5-26-2022"});
    const char* root_ports[][2] = {{"464D", "06"}, {"51B0", "1C"}, {"51B8", "1D"}, {"51BC", "1D"}, {"466E", "07"}, {"463F", "07"}};
    for (const auto& p : root_ports) {
        add({&CLS_SYSTEM, fmt::format("PCI\\VEN_8086&DEV_{}&SUBSYS_0B141028&REV_02\\3&11583659&0&{}", p[0], p[1]),
             "PCI Express Root Port", "", "(Standard system devices)", "pci", ms, inbox, inbox_date});
    }
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_51E0&SUBSYS_0B141028&REV_01\\3&11583659&0&B0", "Intel(R) Management Engine Interface #1", "", "Intel", "MEIx64", "Intel", "2406.5.5.0", "1-19-2024"});
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_51A3&SUBSYS_0B141028&REV_01\\3&11583659&0&FC", "Intel(R) SMBus - 51A3", "", "INTEL", "", "INTEL", "10.1.37.7", "5-26-2022"});
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_51A4&SUBSYS_0B141028&REV_01\\3&11583659&0&FD", "Intel(R) SPI (flash) Controller - 51A4", "", "INTEL", "", "INTEL", "10.1.37.7", "5-26-2022"});
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_461D&SUBSYS_0B141028&REV_02\\3&11583659&0&20", "Intel(R) Dynamic Tuning Technology Processor Participant", "", "Intel", "ipf_acpi", "Intel", "1.0.11402.33195", "11-10-2023"});
    add({&CLS_SYSTEM, "PCI\\VEN_8086&DEV_51C8&SUBSYS_0B141028&REV_01\\3&11583659&0&FB", "High Definition Audio Controller", "", ms, "HDAudBus", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\BASICDISPLAY\\0000", "Microsoft Basic Display Driver", "", ms, "BasicDisplay", ms, inbox, inbox_date});
    add({&CLS_SYSTEM, "ROOT\\BASICRENDER\\0000", "Microsoft Basic Render Driver", "", ms, "BasicRender", ms, inbox, inbox_date});

    for (int i = 0; i < 16; ++i) {
        add({&CLS_PROCESSOR,
             fmt::format("ACPI\\GENUINEINTEL_-_INTEL64_FAMILY_6_MODEL_154_-_12TH_GEN_INTEL(R)_CORE(TM)_I7-1260P\\_{}", i),
             "12th Gen Intel(R) Core(TM) i7-1260P", "", "Intel", "intelppm", ms, inbox, inbox_date});
    }

    add({&CLS_DISPLAY, "PCI\\VEN_8086&DEV_46A6&SUBSYS_0B141028&REV_0C\\3&11583659&0&10", "Intel(R) Iris(R) Xe Graphics", "", "Intel Corporation", "igfxn", "Intel Corporation", "32.0.101.6129", "9-29-2024"});
    add({&CLS_DISPLAY, "PCI\\VEN_10DE&DEV_25A2&SUBSYS_0B141028&REV_A1\\4&2A51E3C4&0&0008", "NVIDIA GeForce RTX 3050 Laptop GPU", "", "NVIDIA", "nvlddmkm", "NVIDIA", "32.0.15.6636", "12-2-2024"});
    add({&CLS_MONITOR, "DISPLAY\\SHP14D1\\4&1F7C9A06&0&UID8388688", "Generic PnP Monitor", "", "(Standard monitor types)", "monitor", ms, inbox, inbox_date});
    add({&CLS_MONITOR, "DISPLAY\\DELA1E4\\5&2C3F0E1D&0&UID4355", "Generic PnP Monitor", "DELL P2723QE", "(Standard monitor types)", "monitor", ms, inbox, inbox_date});

    add({&CLS_MEDIA, "INTELAUDIO\\FUNC_01&VEN_10EC&DEV_0289&SUBSYS_10280B14&REV_1000\\5&3A0D1C2B&0&0001", "Realtek(R) Audio", "", "Realtek", "IntcAzAudAddService", "Realtek Semiconductor Corp.", "6.0.9600.1", "9-17-2024"});
    add({&CLS_MEDIA, "INTELAUDIO\\FUNC_01&VEN_8086&DEV_2816&SUBSYS_80860101&REV_1000\\5&3A0D1C2B&0&0201", "Intel(R) Display Audio", "", "Intel(R) Corporation", "IntcDAud", "Intel(R) Corporation", "31.0.101.5333", "4-4-2024"});
    add({&CLS_MEDIA, "ROOT\\MEDIA\\0000", "Microsoft Streaming Service Proxy", "", ms, "MSKSSRV", ms, inbox, inbox_date});
    add({&CLS_ENDPOINT, "SWD\\MMDEVAPI\\{0.0.0.00000000}.{3B9E2F10-6C6A-4F4D-9C1B-7A1E0E5D2C11}", "Speakers", "Speakers (Realtek(R) Audio)", ms, "", ms, inbox, inbox_date});
    add({&CLS_ENDPOINT, "SWD\\MMDEVAPI\\{0.0.1.00000000}.{8D4C7B22-1F0A-4E3B-B5D6-2C9A7E4F1B03}", "Microphone Array", "Microphone Array (Realtek(R) Audio)", ms, "", ms, inbox, inbox_date});
    add({&CLS_ENDPOINT, "SWD\\MMDEVAPI\\{0.0.0.00000000}.{C2A91E07-5B3D-4F8E-A1C6-9D0E3B7F4A25}", "Headphones", "Headphones (WH-1000XM4)", ms, "", ms, inbox, inbox_date});
    add({&CLS_ENDPOINT, "SWD\\MMDEVAPI\\{0.0.0.00000000}.{F0E1D2C3-B4A5-4968-8776-5A4B3C2D1E0F}", "DELL P2723QE", "DELL P2723QE (Intel(R) Display Audio)", ms, "", ms, inbox, inbox_date});

    add({&CLS_NET, "PCI\\VEN_8086&DEV_51F0&SUBSYS_00908086&REV_01\\3&11583659&0&A3", "Intel(R) Wi-Fi 6E AX211 160MHz", "", "Intel Corporation", "Netwtw14", "Intel", "23.90.0.8", "9-20-2024"});
    add({&CLS_NET, "SWD\\MSRRAS\\MS_NDISWANIP", "WAN Miniport (IP)", "", ms, "NdisWan", ms, inbox, inbox_date});
    add({&CLS_NET, "SWD\\MSRRAS\\MS_NDISWANIPV6", "WAN Miniport (IPv6)", "", ms, "NdisWan", ms, inbox, inbox_date});
    add({&CLS_NET, "SWD\\MSRRAS\\MS_SSTPMINIPORT", "WAN Miniport (SSTP)", "", ms, "RasSstp", ms, inbox, inbox_date});
    add({&CLS_NET, "SWD\\MSRRAS\\MS_L2TPMINIPORT", "WAN Miniport (L2TP)", "", ms, "Rasl2tp", ms, inbox, inbox_date});
    add({&CLS_NET, "BTH\\MS_BTHPAN\\7&1B3C9E2&0&2", "Bluetooth Device (Personal Area Network)", "", ms, "BthPan", ms, inbox, inbox_date});
    add({&CLS_NET, "{5D624F94-8850-40C3-A3FA-A4FD2080BAF3}\\VWIFIMP_WFD\\5&2E6F8A01&0&11", "Microsoft Wi-Fi Direct Virtual Adapter", "Microsoft Wi-Fi Direct Virtual Adapter #2", ms, "vwifimp", ms, inbox, inbox_date, 22});

    add({&CLS_USB, "PCI\\VEN_8086&DEV_51ED&SUBSYS_0B141028&REV_01\\3&11583659&0&A0", "USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)", "Intel(R) USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)", "Generic USB xHCI Host Controller", "USBXHCI", ms, inbox, inbox_date});
    add({&CLS_USB, "PCI\\VEN_8086&DEV_461E&SUBSYS_0B141028&REV_02\\3&11583659&0&68", "USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)", "Intel(R) USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)", "Generic USB xHCI Host Controller", "USBXHCI", ms, inbox, inbox_date});
    add({&CLS_USB, "USB\\ROOT_HUB30\\4&1C3B9E22&0&0", "USB Root Hub (USB 3.0)", "", "(Standard USB HUBs)", "USBHUB3", ms, inbox, inbox_date});
    add({&CLS_USB, "USB\\ROOT_HUB30\\4&30A1F6B9&0&0", "USB Root Hub (USB 3.0)", "", "(Standard USB HUBs)", "USBHUB3", ms, inbox, inbox_date});
    add({&CLS_USB, "USB\\VID_8087&PID_0033\\5&2F6A8B1&0&10", "Intel(R) Wireless Bluetooth(R)", "", "Intel Corporation", "BTHUSB", "Intel Corporation", "23.90.0.4", "9-9-2024"});
    add({&CLS_USB, "USB\\VID_046D&PID_C548\\5&2F6A8B1&0&2", "USB Composite Device", "", "(Standard USB Host Controller)", "usbccgp", ms, inbox, inbox_date});
    add({&CLS_USB, "USB\\VID_0BDA&PID_5634\\200901010001", "USB Composite Device", "", "(Standard USB Host Controller)", "usbccgp", ms, inbox, inbox_date});
    add({&CLS_USB, "USB\\VID_0781&PID_5583\\4C530001230918105403", "USB Mass Storage Device", "", "Compatible USB storage device", "USBSTOR", ms, inbox, inbox_date, 0, false});

    add({&CLS_HID, "USB\\VID_046D&PID_C548&MI_00\\6&3B7A0E51&0&0000", "USB Input Device", "", "(Standard system devices)", "HidUsb", ms, inbox, inbox_date});
    add({&CLS_HID, "USB\\VID_046D&PID_C548&MI_01\\6&3B7A0E51&0&0001", "USB Input Device", "", "(Standard system devices)", "HidUsb", ms, inbox, inbox_date});
    add({&CLS_HID, "HID\\VID_046D&PID_C548&MI_01&COL01\\7&1C4B0E12&0&0000", "HID-compliant consumer control device", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_HID, "HID\\VID_046D&PID_C548&MI_01&COL02\\7&1C4B0E12&0&0001", "HID-compliant system controller", "", "(Standard system devices)", "", ms, inbox, inbox_date});
    add({&CLS_HID, "ACPI\\PNP0C50\\1", "I2C HID Device", "", ms, "hidi2c", ms, inbox, inbox_date});
    add({&CLS_HID, "HID\\DELL0B14&COL01\\5&6A8B1D2&0&0000", "HID-compliant touch pad", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_HID, "HID\\CONVERTEDDEVICE&COL01\\5&3A9D6C2&0&0000", "Portable Device Control device", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_KEYBOARD, "ACPI\\DELL0B14\\4&2B06E8C4&0", "Standard PS/2 Keyboard", "", "(Standard keyboards)", "i8042prt", ms, inbox, inbox_date});
    add({&CLS_KEYBOARD, "HID\\VID_046D&PID_C548&MI_00\\7&2A1E9F3B&0&0000", "HID Keyboard Device", "", "(Standard keyboards)", "kbdhid", ms, inbox, inbox_date});
    add({&CLS_MOUSE, "HID\\VID_046D&PID_C548&MI_01&COL03\\7&1C4B0E12&0&0002", "HID-compliant mouse", "", ms, "mouhid", ms, inbox, inbox_date});
    add({&CLS_MOUSE, "HID\\DELL0B14&COL02\\5&6A8B1D2&0&0001", "HID-compliant mouse", "", ms, "mouhid", ms, inbox, inbox_date});

    add({&CLS_DISK, "SCSI\\DISK&VEN_NVME&PROD_PC_SN810_NVME_W\\5&1E9A3B4F&0&000000", "Disk drive", "PC SN810 NVMe WDC 512GB", "(Standard disk drives)", "disk", ms, inbox, inbox_date});
    add({&CLS_SCSI, "PCI\\VEN_15B7&DEV_5011&SUBSYS_501115B7&REV_01\\4&12B3A9F1&0&00E8", "Standard NVM Express Controller", "", "Standard NVM Express Controller", "stornvme", ms, inbox, inbox_date});
    add({&CLS_VOLUME, "STORAGE\\VOLUME\\{9C3E5F1A-0B2D-11EF-B6A4-806E6F6E6963}#0000000000100000", "Volume", "", ms, "volume", ms, inbox, inbox_date});
    add({&CLS_VOLUME, "STORAGE\\VOLUME\\{9C3E5F1A-0B2D-11EF-B6A4-806E6F6E6963}#0000000006500000", "Volume", "", ms, "volume", ms, inbox, inbox_date});
    add({&CLS_VOLUME, "STORAGE\\VOLUME\\{9C3E5F1A-0B2D-11EF-B6A4-806E6F6E6963}#0000007731E00000", "Volume", "", ms, "volume", ms, inbox, inbox_date});

    add({&CLS_BLUETOOTH, "BTH\\MS_BTHBRB\\7&1B3C9E2&0&1", "Bluetooth LE Generic Attribute Service", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_BLUETOOTH, "BTHENUM\\{0000110B-0000-1000-8000-00805F9B34FB}_VID&0001054C_PID&0D58\\7&2D9B1C4A&0&38184C2B7A11_C00000000", "Bluetooth Audio Sink Service", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_BLUETOOTH, "BTHENUM\\DEV_38184C2B7A11\\8&1F0E4B2&0&BLUETOOTHDEVICE_38184C2B7A11", "WH-1000XM4", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_BLUETOOTH, "BTH\\MS_RFCOMM\\7&1B3C9E2&0&0", "Bluetooth Device (RFCOMM Protocol TDI)", "", ms, "RFCOMM", ms, inbox, inbox_date});

    add({&CLS_CAMERA, "USB\\VID_0BDA&PID_5634&MI_00\\6&1A2B3C4D&0&0000", "Integrated Webcam", "", "Realtek", "usbvideo", "Realtek", "10.0.26100.20236", "6-10-2024"});
    add({&CLS_BIOMETRIC, "USB\\VID_27C6&PID_63AC\\UIDAB12C3D4", "Goodix MOC Fingerprint", "", "Goodix", "WUDFRd", "Goodix", "3.12804.0.240", "3-11-2024"});
    add({&CLS_SECURITY, "ACPI\\MSFT0101\\1", "Trusted Platform Module 2.0", "", "(Standard)", "TPM", ms, inbox, inbox_date});
    add({&CLS_FIRMWARE, "UEFI\\RES_{E8C5C2B7-3B1F-4F0C-9C47-3E8A7A6D2B14}\\0", "System Firmware", "", "Dell Inc.", "", "Dell Inc.", "1.26.0", "8-5-2024"});
    add({&CLS_BATTERY, "ACPI\\PNP0C0A\\1", "Microsoft ACPI-Compliant Control Method Battery", "", ms, "CmBatt", ms, inbox, inbox_date});
    add({&CLS_SWCOMPONENT, "SWC\\HSA_NVIDIA_CONTROL_PANEL\\5&1E2A9B0D&0&0", "NVIDIA Control Panel", "", "NVIDIA", "", "NVIDIA", "8.1.967.0", "11-18-2024"});
    add({&CLS_SWCOMPONENT, "SWC\\VEN_10EC&AID_0001\\5&3C7A1E4F&0&0", "Realtek Audio Effects Component", "", "Realtek", "", "Realtek", "13.0.6000.1192", "8-21-2024"});
    add({&CLS_SWCOMPONENT, "SWC\\VEN_8086&HSA_IGCC\\5&21B3F4A&0&0", "Intel(R) Graphics Command Center", "", "Intel Corporation", "", "Intel Corporation", "32.0.101.6129", "9-29-2024"});
    add({&CLS_SWDEVICE, "SWD\\PRINTENUM\\{C4E1B7A2-9F0D-4B3C-8E6A-1D2F3A4B5C6D}", "Microsoft Print to PDF", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_SWDEVICE, "SWD\\MSDAS\\{5C2A8E94-7B31-4F6D-A0E2-9C8B7D6E5F4A}", "Microsoft Device Association Root Enumerator", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_PRINTQUEUE, "SWD\\PRINTENUM\\PRINTQUEUES", "Root Print Queue", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_PRINTQUEUE, "SWD\\PRINTENUM\\{8A3D2C1B-0E9F-4A8B-B7C6-D5E4F3A2B1C0}", "Microsoft Print to PDF", "", ms, "", ms, inbox, inbox_date});
    add({&CLS_WPD, "SWD\\WPDBUSENUM\\_??_USBSTOR#DISK&VEN_SANDISK&PROD_ULTRA_FIT&REV_1.00#4C530001230918105403&0#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", "E:\\", "SanDisk Ultra Fit", "SanDisk", "WUDFRd", ms, inbox, inbox_date, 0, false});
    // A device whose driver was never installed: no class, no service, no maker, only its description.
    add({nullptr, "USB\\VID_2109&PID_8822\\000000001", "USB Billboard Device", "", "", "", "", "", "", 28});
    // A device the firmware lists that nothing describes.
    add({nullptr, "ACPI\\INTC1040\\2&DABA3FF&1", "", "", "", "", "", "", "", 28});
    // A driver that failed to load.
    add({&CLS_NET, "USB\\VID_0BDA&PID_8153\\000001E0F1A2", "Realtek USB GbE Family Controller", "Realtek USB GbE Family Controller", "Realtek", "rt68cx21x64", "Realtek", "1153.11.20.1103", "11-3-2023", 10});
    return devs;
}

std::vector<App> installed_programs() {
    const std::string pf = "C:\\Program Files";
    const std::string pf86 = "C:\\Program Files (x86)";
    const std::string local = std::string(PROFILE) + "\\AppData\\Local";
    const std::string roaming = std::string(PROFILE) + "\\AppData\\Roaming";
    return {
        {0, "7-Zip", "7-Zip 24.08 (x64)", "24.08", "Igor Pavlov", "", pf + "\\7-Zip\\", "\"" + pf + "\\7-Zip\\Uninstall.exe\"", 5893},
        {0, "Google Chrome", "Google Chrome", "131.0.6778.140", "Google LLC", "20241211", pf + "\\Google\\Chrome\\Application", "\"" + pf + "\\Google\\Chrome\\Application\\131.0.6778.140\\Installer\\setup.exe\" --uninstall --channel=stable --system-level --verbose-logging", 412110},
        {0, "Mozilla Firefox 133.0.3 (x64 en-US)", "Mozilla Firefox (x64 en-US)", "133.0.3", "Mozilla", "", pf + "\\Mozilla Firefox", "\"" + pf + "\\Mozilla Firefox\\uninstall\\helper.exe\"", 243020},
        {0, "Notepad++", "Notepad++ (64-bit x64)", "8.7.4", "Notepad++ Team", "", pf + "\\Notepad++", pf + "\\Notepad++\\uninstall.exe", 15214},
        {0, "VLC media player", "VLC media player", "3.0.21", "VideoLAN", "", pf + "\\VideoLAN\\VLC", "\"" + pf + "\\VideoLAN\\VLC\\uninstall.exe\"", 178400},
        {0, "O365ProPlusRetail - en-us", "Microsoft 365 Apps for enterprise - en-us", "16.0.18129.20158", "Microsoft Corporation", "", pf + "\\Microsoft Office", "\"" + pf + "\\Common Files\\Microsoft Shared\\ClickToRun\\OfficeClickToRun.exe\" scenario=install scenariosubtype=ARP sourcetype=None productstoremove=O365ProPlusRetail.16_en-us_x-none culture=en-us version.16=16.0", 0},
        {0, "{5AF7D8E4-7B9F-4B8A-9A3C-2D1E0F4B6C8A}", "Microsoft Visual C++ 2022 X64 Minimum Runtime - 14.42.34433", "14.42.34433", "Microsoft Corporation", "20241105", "", "MsiExec.exe /I{5AF7D8E4-7B9F-4B8A-9A3C-2D1E0F4B6C8A}", 2328},
        {0, "{A8C2E1F0-3D4B-4C5A-9E8F-7B6A5D4C3B2A}", "Microsoft Visual C++ 2022 X64 Additional Runtime - 14.42.34433", "14.42.34433", "Microsoft Corporation", "20241105", "", "MsiExec.exe /I{A8C2E1F0-3D4B-4C5A-9E8F-7B6A5D4C3B2A}", 11288},
        {0, "{CF2BEA3C-26EA-32F8-AA9B-331F7E34BA97}", "Microsoft Visual C++ 2013 x64 Minimum Runtime - 12.0.40664", "12.0.40664", "Microsoft Corporation", "20230412", "", "MsiExec.exe /X{CF2BEA3C-26EA-32F8-AA9B-331F7E34BA97}", 2660},
        {0, "{AC76BA86-1033-1033-7760-BC15014EA700}", "Adobe Acrobat (64-bit)", "24.005.20320", "Adobe", "20241120", pf + "\\Adobe\\Acrobat DC\\", "MsiExec.exe /I{AC76BA86-1033-1033-7760-BC15014EA700}", 1041203},
        {0, "Git_is1", "Git", "2.47.1", "The Git Development Community", "20241209", pf + "\\Git\\", "\"" + pf + "\\Git\\unins000.exe\"", 347012},
        {0, "{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_Display.Driver", "NVIDIA Graphics Driver 566.36", "566.36", "NVIDIA Corporation", "", "", "\"C:\\Windows\\SysWOW64\\RunDll32.EXE\" \"" + pf + "\\NVIDIA Corporation\\Installer2\\InstallerCore\\NVI2.DLL\",UninstallPackage Display.Driver", 0},
        {0, "{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_HDAudio.Driver", "NVIDIA HD Audio Driver 1.4.3.2", "1.4.3.2", "NVIDIA Corporation", "", "", "\"C:\\Windows\\SysWOW64\\RunDll32.EXE\" \"" + pf + "\\NVIDIA Corporation\\Installer2\\InstallerCore\\NVI2.DLL\",UninstallPackage HDAudio.Driver", 0},
        {0, "{6A9C4F21-8E0B-4D7C-B3A5-1F2E3D4C5B6A}", "Microsoft Update Health Tools", "5.72.0.0", "Microsoft Corporation", "20240815", "", "MsiExec.exe /X{6A9C4F21-8E0B-4D7C-B3A5-1F2E3D4C5B6A}", 1012},
        {0, "{804A0628-543B-4984-896C-F58BF6A54832}", "Windows PC Health Check", "3.6.2204.08001", "Microsoft Corporation", "20220512", "", "MsiExec.exe /X{804A0628-543B-4984-896C-F58BF6A54832}", 11640},
        {0, "{D8E4A1B2-6C3F-4E5D-8A9B-0C1D2E3F4A5B}", "Microsoft GameInput", "10.1.26100.3010", "Microsoft Corporation", "20241015", "", "MsiExec.exe /X{D8E4A1B2-6C3F-4E5D-8A9B-0C1D2E3F4A5B}", 2604},
        {0, "PuTTY release 0.82 (64-bit)", "PuTTY release 0.82 (64-bit)", "0.82.0.0", "Simon Tatham", "20241130", pf + "\\PuTTY\\", "MsiExec.exe /X{9A1F3C2E-5B7D-4E6A-8C0B-2D4F6A8E0C1B}", 4521},
        {0, "KeePassPasswordSafe2_is1", "KeePass Password Safe 2.57.1", "2.57.1", "Dominik Reichl", "2024-11-02", pf + "\\KeePass Password Safe 2\\", "\"" + pf + "\\KeePass Password Safe 2\\unins000.exe\"", 16890},
        {0, "Audacity_is1", "Audacity 3.7.1", "3.7.1", "Audacity Team", "20241212", pf + "\\Audacity\\", "\"" + pf + "\\Audacity\\unins000.exe\"", 91420},
        {0, "GIMP-2_is1", "GIMP 2.10.38", "2.10.38", "The GIMP Team", "2024050", pf + "\\GIMP 2\\", "\"" + pf + "\\GIMP 2\\uninst\\unins000.exe\"", 1012300},
        {0, "{4C2A3E91-7B8D-4F0A-9E6C-5D1B2A3F4E5C}", "LibreOffice 24.8.4.2", "24.8.4.2", "The Document Foundation", "20241219", pf + "\\LibreOffice\\", "MsiExec.exe /I{4C2A3E91-7B8D-4F0A-9E6C-5D1B2A3F4E5C}", 1323520},
        {0, "{E1A5B9C7-3D2F-4A8E-B6C0-9F7E5D3C1B2A}", "Node.js", "22.12.0", "Node.js Foundation", "20241204", pf + "\\nodejs\\", "MsiExec.exe /X{E1A5B9C7-3D2F-4A8E-B6C0-9F7E5D3C1B2A}", 101472},
        {0, "Docker Desktop", "Docker Desktop", "4.37.1", "Docker Inc.", "", pf + "\\Docker\\Docker", "\"" + pf + "\\Docker\\Docker\\Docker Desktop Installer.exe\" uninstall", 0},
        {0, "{26A24AE4-039D-4CA4-87B4-2F64180431F0}", "Java 8 Update 431 (64-bit)", "8.0.4310.10", "Oracle Corporation", "20241022", pf + "\\Java\\jre-1.8\\", "MsiExec.exe /X{26A24AE4-039D-4CA4-87B4-2F64180431F0}", 128810},
        {0, "{3B5F6C9A-2E1D-4B8C-A7F0-6E5D4C3B2A19}", "paint.net", "5.1.2", "dotPDN LLC", "20241230", pf + "\\paint.net\\", "MsiExec.exe /X{3B5F6C9A-2E1D-4B8C-A7F0-6E5D4C3B2A19}", 242117},
        {0, "OBS Studio", "OBS Studio", "30.2.3", "OBS Project", "", pf + "\\obs-studio", pf + "\\obs-studio\\uninstall.exe", 0},
        {0, "Contoso Sync", "Contoso Sync Client", "4.2.0.117", "Contoso Ltd.", "20240603", "%ProgramFiles%\\Contoso\\Sync", "\"" + pf + "\\Contoso\\Sync\\unins000.exe\" /server=https://jordan:Winter2024!@sync.contoso.example/api", 48210},
        {0, "LogiOptionsPlus", "Logi Options+", "1.83.641", "Logitech", "20241118", pf + "\\LogiOptionsPlus", "\"" + pf + "\\LogiOptionsPlus\\logioptionsplus_installer.exe\" /uninstall", 0},
        {0, "OneDriveSetup.exe", "Microsoft OneDrive", "23.184.0904.0001", "Microsoft Corporation", "", "", "\"" + pf + "\\Microsoft OneDrive\\23.184.0904.0001\\OneDriveSetup.exe\"  /uninstall  /allusers ", 0},
        {0, "Everything", "Everything 1.4.1.1026 (x64)", "1.4.1.1026", "voidtools", "", pf + "\\Everything", "\"" + pf + "\\Everything\\Uninstall.exe\"", 3022},
        {0, "Greenshot_is1", "Greenshot 1.2.10.6", "1.2.10.6", "Greenshot", "20230110", pf + "\\Greenshot\\", "\"" + pf + "\\Greenshot\\unins000.exe\"", 5410},
        {0, "{2F1C8E0A-4B6D-4E9F-A3C5-7D8E9F0A1B2C}", "Acme Endpoint Agent", "7.4.12", "Acme Security", "20240920", pf + "\\Acme\\Agent\\", "MsiExec.exe /X{2F1C8E0A-4B6D-4E9F-A3C5-7D8E9F0A1B2C}", 88102},
        {0, "{F39A8F6E-2C1D-4B7A-9E05-3D6C8B1A4F72}", "PowerToys (Preview) x64", "0.87.1", "Microsoft Corporation", "20241218", pf + "\\PowerToys\\", "\"C:\\ProgramData\\Package Cache\\{f39a8f6e-2c1d-4b7a-9e05-3d6c8b1a4f72}\\PowerToysSetup-0.87.1-x64.exe\"  /uninstall", 712004},
        {0, "Wireshark", "Wireshark 4.4.2 x64", "4.4.2", "The Wireshark developer community, https://www.wireshark.org", "", pf + "\\Wireshark", "\"" + pf + "\\Wireshark\\uninstall-wireshark.exe\"", 231504},
        {0, "WinMerge_is1", "WinMerge 2.16.44.2 x64", "2.16.44.2", "Thingamahoochie Software", "20241021", pf + "\\WinMerge\\", "\"" + pf + "\\WinMerge\\unins000.exe\"", 60918},
        {0, "{7A1B4E3D-9C2F-4A6B-8D5E-0F1C2B3A4D5E}", "Windows Subsystem for Linux", "2.3.26.0", "Microsoft Corporation", "20241202", "", "MsiExec.exe /X{7A1B4E3D-9C2F-4A6B-8D5E-0F1C2B3A4D5E}", 118440},
        {1, "NpcapInst", "Npcap", "1.79", "Nmap Project", "", pf + "\\Npcap", "\"" + pf + "\\Npcap\\uninstall.exe\"", 0},
        {1, "Microsoft Edge", "Microsoft Edge", "131.0.2903.86", "Microsoft Corporation", "20241213", pf86 + "\\Microsoft\\Edge\\Application", "\"" + pf86 + "\\Microsoft\\Edge\\Application\\131.0.2903.86\\Installer\\setup.exe\" --uninstall --msedge --channel=stable --system-level --verbose-logging", 0},
        {1, "Microsoft EdgeWebView", "Microsoft Edge WebView2 Runtime", "131.0.2903.86", "Microsoft Corporation", "20241213", pf86 + "\\Microsoft\\EdgeWebView\\Application", "\"" + pf86 + "\\Microsoft\\EdgeWebView\\Application\\131.0.2903.86\\Installer\\setup.exe\" --uninstall --msedgewebview --system-level --verbose-logging", 0},
        {1, "{D4C4FB30-0A8E-4C9B-9B41-4A4F2E8D6E31}", "Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.42.34433", "14.42.34433.0", "Microsoft Corporation", "", "", "\"C:\\ProgramData\\Package Cache\\{d4c4fb30-0a8e-4c9b-9b41-4a4f2e8d6e31}\\VC_redist.x64.exe\"  /uninstall", 20576},
        {1, "{9B3C1A44-7E5D-4F6B-8A2C-1D0E9F8A7B6C}", "Microsoft Visual C++ 2015-2022 Redistributable (x86) - 14.42.34433", "14.42.34433.0", "Microsoft Corporation", "", "", "\"C:\\ProgramData\\Package Cache\\{9b3c1a44-7e5d-4f6b-8a2c-1d0e9f8a7b6c}\\VC_redist.x86.exe\"  /uninstall", 18040},
        {1, "{1D8E6291-B0D5-35EC-8441-6616F567A0F7}", "Microsoft Visual C++ 2010  x64 Redistributable - 10.0.40219", "10.0.40219", "Microsoft Corporation", "20220301", "", "MsiExec.exe /X{1D8E6291-B0D5-35EC-8441-6616F567A0F7}", 13832},
        {1, "{8E1F2D3C-4B5A-4968-8776-5A4B3C2D1E0F}", "Microsoft .NET Runtime - 8.0.11 (x64)", "8.0.11.34221", "Microsoft Corporation", "", "", "\"C:\\ProgramData\\Package Cache\\{8e1f2d3c-4b5a-4968-8776-5a4b3c2d1e0f}\\dotnet-runtime-8.0.11-win-x64.exe\"  /uninstall", 73508},
        {1, "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", "Microsoft Windows Desktop Runtime - 8.0.11 (x64)", "8.0.11.34221", "Microsoft Corporation", "", "", "\"C:\\ProgramData\\Package Cache\\{0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9}\\windowsdesktop-runtime-8.0.11-win-x64.exe\"  /uninstall", 89420},
        {1, "{F9E8D7C6-B5A4-4392-8170-6F5E4D3C2B1A}", "Microsoft ASP.NET Core 8.0.11 - Shared Framework (x64)", "8.0.11.24521", "Microsoft Corporation", "20241112", "", "MsiExec.exe /X{F9E8D7C6-B5A4-4392-8170-6F5E4D3C2B1A}", 24912},
        {1, "{7C8B6A2F-1E3D-4A5C-9B0E-2F4D6A8C0E1B}", "Realtek Audio Driver", "6.0.9600.1", "Realtek Semiconductor Corp.", "20240917", "", "\"C:\\Windows\\SysWOW64\\RtkAudUService64.exe\" -r -m -nrg2709", 0},
        {1, "{1CEAC85D-2590-4760-800F-8DE5E91F3700}", "Intel(R) Management Engine Components", "2406.5.5.0", "Intel Corporation", "20240301", pf86 + "\\Intel\\Intel(R) Management Engine Components", "\"C:\\ProgramData\\Intel\\Package Cache\\{1CEAC85D-2590-4760-800F-8DE5E91F3700}\\Setup.exe\" -uninstall", 0},
        {1, "{D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6}", "Intel(R) Chipset Device Software", "10.1.19444.8378", "Intel(R) Corporation", "20230711", "", "\"C:\\ProgramData\\Package Cache\\{d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6}\\SetupChipset.exe\"  /uninstall", 2932},
        {1, "{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_PhysX", "NVIDIA PhysX System Software 9.23.1019", "9.23.1019", "NVIDIA Corporation", "", "", "\"C:\\Windows\\SysWOW64\\RunDll32.EXE\" \"" + pf + "\\NVIDIA Corporation\\Installer2\\InstallerCore\\NVI2.DLL\",UninstallPackage PhysX", 0},
        {1, "Steam", "Steam", "2.10.91.91", "Valve Corporation", "", pf86 + "\\Steam", pf86 + "\\Steam\\uninstall.exe", 0},
        {1, "MozillaMaintenanceService", "Mozilla Maintenance Service", "133.0.3", "Mozilla", "", "", "\"" + pf86 + "\\Mozilla Maintenance Service\\uninstall.exe\"", 341},
        {1, "TeamViewer", "TeamViewer", "15.61.3", "TeamViewer", "20241126", pf86 + "\\TeamViewer", "\"" + pf86 + "\\TeamViewer\\uninstall.exe\"", 0},
        {1, "Adobe Acrobat Update Service", "  ", "1.824.460", "Adobe", "", "", "", 0},
        {2, "{771FD6B0-FA20-440A-A002-3B3BAC16DC50}_is1", "Microsoft Visual Studio Code (User)", "1.96.2", "Microsoft Corporation", "20241219", local + "\\Programs\\Microsoft VS Code\\", "\"" + local + "\\Programs\\Microsoft VS Code\\unins000.exe\"", 383914},
        {2, "{6F5E4D3C-2B1A-4098-A7B6-C5D4E3F2A1B0}", "Python 3.12.8 (64-bit)", "3.12.8150.0", "Python Software Foundation", "", "", "\"" + local + "\\Package Cache\\{6f5e4d3c-2b1a-4098-a7b6-c5d4e3f2a1b0}\\python-3.12.8-amd64.exe\"  /uninstall", 102370},
        {2, "{8A7B6C5D-4E3F-4A1B-9C0D-E1F2A3B4C5D6}", "Python Launcher", "3.12.8150.0", "Python Software Foundation", "20241204", "", "MsiExec.exe /X{8A7B6C5D-4E3F-4A1B-9C0D-E1F2A3B4C5D6}", 1808},
        {2, "ZoomUMX", "Zoom Workplace", "6.3.1 (52879)", "Zoom Video Communications, Inc.", "20241210", "%APPDATA%\\Zoom", "\"" + roaming + "\\Zoom\\uninstall\\Installer.exe\" /uninstall", 0},
        {2, "Spotify", "Spotify", "1.2.53.440", "Spotify AB", "", roaming + "\\Spotify", roaming + "\\Spotify\\Spotify.exe /uninstall", 0},
        {2, "OneDriveSetup.exe", "Microsoft OneDrive", "24.226.1110.0004", "Microsoft Corporation", "", "", "\"" + local + "\\Microsoft\\OneDrive\\24.226.1110.0004\\OneDriveSetup.exe\"  /uninstall ", 0},
        {2, "Discord", "Discord", "1.0.9175", "Discord Inc.", "20241212", local + "\\Discord", "\"" + local + "\\Discord\\Update.exe\" --uninstall", 0},
        {2, "slack", "Slack", "4.41.105", "Slack Technologies Inc.", "20241203", local + "\\slack", "\"" + local + "\\slack\\Update.exe\" --uninstall -s", 0},
        {2, "GitHubDesktop", "GitHub Desktop", "3.4.12", "GitHub, Inc.", "20241217", local + "\\GitHubDesktop", "\"" + local + "\\GitHubDesktop\\Update.exe\" --uninstall", 0},
        {2, "Microsoft.Teams.MeetingAddin", "Microsoft Teams Meeting Add-in for Microsoft Office", "1.24.28101", "Microsoft", "20241206", local + "\\Microsoft\\TeamsMeetingAdd-in\\1.24.28101\\", "MsiExec.exe /X{A7AB73A3-CB10-4AA5-9D38-6AEFFBDE4C91}", 25014},
    };
}

std::span<const std::pair<const char*, const char*>> messages() { return MESSAGES; }

}  // namespace quillmar::platform::sim::demo
