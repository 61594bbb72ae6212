// The account page: links this desktop to a cloud account through a device-pairing code.
export { AccountPage, LinkCodeButton, StatusPill } from "./AccountPage";
export { KAVRI_LINK_POLL_INTERVAL_MS, type AccountLinkState } from "./useAccountLink";
