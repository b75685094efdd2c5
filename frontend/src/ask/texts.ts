// The dialog's texts that are the same in every language.
export const FIXED_ASK_TEXTS = {
  cutLabel: "Cut",
  sentLabel: "Will be sent",
  overLimit: 'This is over the limit for {0}. Only the text under "Will be sent" leaves. The text under "Cut" does not.',
  noLink: "No link can be built for {0}, so nothing was sent. Choose another provider, or cancel.",
  notWebAddress: "This provider is not a web address this app can send to. Choose another provider, or cancel.",
  sendFailed: "Could not open {0}, so nothing was sent. Choose Send to try again, or copy the link and open it yourself.",
  linkCopied: "Link copied.",
  copyFailed:
    "Could not copy the link, so nothing was copied. Your browser may have blocked clipboard access. Try again, or choose Send.",
  dataPath: "The text travels in the web address, so it can appear in your browser history and in the provider's logs.",
  providerMenuLabel: "Choose a provider",
} as const;

export interface AskTranslations {
  analyzeFallback: string;
  buttonTitle: string;
  cancel: string;
  copyLink: string;
  destination: string;
  hostRefused: string;
  limitUsage: string;
  messageContentLabel: string;
  modalTitle: string;
  noData: string;
  providerFallback: string;
  sendTo: string;
  sendingTo: string;
  sentTo: string;
  showEveryTime: string;
}
