// The start screen and the product's word mark (the top bar and the user settings page use it).
export { Splash } from "./Splash";
export { Logo, type LogoSize } from "./Logo";
