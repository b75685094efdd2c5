/** The maker's web addresses that the page opens through the host. */
export const WEBSITE_URL = "https://quillmar.app";
export const DOCS_URL = `${WEBSITE_URL}/docs`;
export const BUG_REPORT_URL = `${WEBSITE_URL}/bugs`;
/** The maker's Tessary site, where display settings that sync here are changed. */
export const TESSARY_URL = "https://tessary.quillmar.app";
